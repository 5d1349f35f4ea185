#pragma once
// Bytes as a named regular file without touching the disk: an anonymous
// memory file, reached through /proc/self/fd. The readers under test open
// files by name and check that they are regular files, which this is.
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

class MemFile
{
public:
    MemFile() { m_fd = ::memfd_create("vexa-input", MFD_CLOEXEC); }
    MemFile(const uint8_t *data, size_t size) : MemFile() { assign(data, size); }
    ~MemFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    MemFile(const MemFile &) = delete;
    MemFile &operator=(const MemFile &) = delete;

    // Makes the file these bytes, in place, so that one file can serve input
    // after input. False (and ok() false) when it cannot.
    bool assign(const uint8_t *data, size_t size)
    {
        size_t done = 0;
        while (m_fd >= 0 && done < size) {
            const ssize_t n = ::pwrite(m_fd, data + done, size - done, off_t(done));
            if (n <= 0)
                fail();
            else
                done += size_t(n);
        }
        if (m_fd >= 0 && ::ftruncate(m_fd, off_t(size)) != 0)
            fail();
        m_path = m_fd >= 0 ? "/proc/self/fd/" + std::to_string(m_fd) : std::string();
        return m_fd >= 0;
    }

    bool ok() const { return m_fd >= 0; }
    // The file's name; every open() of it starts at offset 0.
    const std::string &path() const { return m_path; }

private:
    void fail()
    {
        ::close(m_fd);
        m_fd = -1;
    }

    int m_fd = -1;
    std::string m_path;
};

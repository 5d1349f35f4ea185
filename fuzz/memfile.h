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
    MemFile(const uint8_t *data, size_t size)
    {
        m_fd = ::memfd_create("vexa-input", MFD_CLOEXEC);
        if (m_fd < 0)
            return;
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::write(m_fd, data + done, size - done);
            if (n <= 0) {
                ::close(m_fd);
                m_fd = -1;
                return;
            }
            done += size_t(n);
        }
        m_path = "/proc/self/fd/" + std::to_string(m_fd);
    }
    ~MemFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    MemFile(const MemFile &) = delete;
    MemFile &operator=(const MemFile &) = delete;

    bool ok() const { return m_fd >= 0; }
    // The file's name; every open() of it starts at offset 0.
    const std::string &path() const { return m_path; }

private:
    int m_fd = -1;
    std::string m_path;
};

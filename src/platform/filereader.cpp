/*
 * Serves the bytes of a regular file to a decoder through two static callbacks, which cast their
 * handle back to the reader. Reading and seeking share three positions: how much of the buffer is
 * used, where its data ends, and the file offset at that end. A seek that lands inside the
 * buffered range just moves the first; other seeks empty the buffer and move the descriptor.
 */
#include "platform/filereader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

std::unique_ptr<FileReader> FileReader::open(const std::string &path, std::string *why)
{
    const auto fail = [why](const char *what) {
        if (why)
            *why = what;
        return nullptr;
    };
    // Look before opening, and check again what was opened: the name may
    // have been replaced in between.
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) != 0)
        return fail(std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        return fail("not a regular file");
    // Should the name have become a FIFO since the first look, O_NONBLOCK keeps this open from
    // waiting for a writer; O_NOCTTY keeps a terminal from becoming the controlling one.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.isValid())
        return fail(std::strerror(errno));
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return fail("not a regular file");
    return std::unique_ptr<FileReader>(new FileReader(std::move(fd), st.st_size));
}

FileReader::FileReader(UniqueFd fd, off_t size)
    : m_fd(std::move(fd)), m_size(size), m_buffer(64 * 1024)
{}

ssize_t FileReader::read(void *handle, void *dest, size_t bytes)
{
    return static_cast<FileReader *>(handle)->readSome(static_cast<char *>(dest), bytes);
}

off_t FileReader::seek(void *handle, off_t offset, int whence)
{
    return static_cast<FileReader *>(handle)->seekTo(offset, whence);
}

ssize_t FileReader::readSome(char *dest, size_t bytes)
{
    size_t done = 0;
    while (done < bytes) {
        if (m_at == m_end) {
            const ssize_t got = ::read(m_fd.get(), m_buffer.data(), m_buffer.size());
            // Bytes already copied are reported as a short count, so -1 means that this call
            // delivered nothing.
            if (got < 0)
                return done ? ssize_t(done) : -1;
            // At the end of the file the old buffer stays in place, so a short seek back can still
            // use it.
            if (got == 0)
                break;
            m_filePos += got;
            m_at = 0;
            m_end = size_t(got);
        }
        const size_t k = std::min(bytes - done, m_end - m_at);
        std::memcpy(dest + done, m_buffer.data() + m_at, k);
        m_at += k;
        done += k;
    }
    return ssize_t(done);
}

off_t FileReader::seekTo(off_t offset, int whence)
{
    // The position the decoder sees is the file's less what is still
    // buffered.
    const off_t current = m_filePos - off_t(m_end - m_at);
    off_t target = offset;
    if (whence == SEEK_CUR)
        target = current + offset;
    else if (whence == SEEK_END)
        return dropAndSeek(offset, SEEK_END);
    const off_t bufferStart = m_filePos - off_t(m_end);
    // With 65536 bytes buffered from offset 0, m_filePos is 65536 and a seek to 1000 sets m_at to
    // 1000 without a system call. A target equal to m_filePos leaves nothing unread, and the next
    // read refills.
    if (target >= bufferStart && target <= m_filePos) {
        m_at = size_t(target - bufferStart);
        return target;
    }
    return dropAndSeek(target, SEEK_SET);
}

off_t FileReader::dropAndSeek(off_t offset, int whence)
{
    const off_t landed = ::lseek(m_fd.get(), offset, whence);
    m_at = m_end = 0;
    if (landed >= 0)
        m_filePos = landed;
    return landed;
}

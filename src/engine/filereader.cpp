#include "engine/filereader.h"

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
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.isValid())
        return fail(std::strerror(errno));
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return fail("not a regular file");
    return std::unique_ptr<FileReader>(new FileReader(std::move(fd), st.st_size));
}

// A small file needs no more buffer than its size; the buffer is not cleared
// first, as every byte used is read into it.
FileReader::FileReader(UniqueFd fd, off_t size)
    : m_fd(std::move(fd)), m_size(size),
      m_capacity(static_cast<size_t>(std::clamp<off_t>(size, 4 * 1024, 64 * 1024))),
      m_buffer(std::make_unique_for_overwrite<char[]>(m_capacity))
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
    // Most requests are a few bytes that the window holds (one byte at a
    // time while the decoder looks for the next frame), so this path is kept
    // apart from the one that reads the file: it needs nothing of it.
    const off_t inWindow = m_position - m_bufferStart;
    if (inWindow < 0 || off_t(bytes) > off_t(m_fill) - inWindow)
        return readThroughWindow(dest, bytes);
    // A call to memcpy costs more than one byte.
    if (bytes == 1)
        *dest = m_buffer[size_t(inWindow)];
    else
        std::memcpy(dest, m_buffer.get() + inWindow, bytes);
    m_position += off_t(bytes);
    return ssize_t(bytes);
}

ssize_t FileReader::readThroughWindow(char *dest, size_t bytes)
{
    size_t done = 0;
    while (done < bytes) {
        const off_t inBuffer = m_position - m_bufferStart;
        if (inBuffer < 0 || inBuffer >= off_t(m_fill)) {
            if (m_atEnd)
                break;
            const ssize_t got = refill();
            if (got < 0)
                return done ? ssize_t(done) : -1;
            if (got == 0) {
                m_atEnd = true;
                break;
            }
            continue;
        }
        const size_t k = std::min(bytes - done, m_fill - size_t(inBuffer));
        std::memcpy(dest + done, m_buffer.get() + inBuffer, k);
        m_position += off_t(k);
        done += k;
    }
    return ssize_t(done);
}

ssize_t FileReader::refill()
{
    // Near the end, the window ends at the end: the decoder reads the last
    // bytes for tags and then goes back, and a small file fits whole.
    off_t start = m_position >= m_size
                      ? m_position
                      : std::min(m_position, std::max<off_t>(0, m_size - off_t(m_capacity)));
    ssize_t got = ::pread(m_fd.get(), m_buffer.get(), m_capacity, start);
    if (got > 0 && start + got <= m_position) {
        // The file is shorter than it was at open.
        start = m_position;
        got = ::pread(m_fd.get(), m_buffer.get(), m_capacity, start);
    }
    if (got > 0) {
        m_bufferStart = start;
        m_fill = size_t(got);
    }
    return got;
}

off_t FileReader::seekTo(off_t offset, int whence)
{
    off_t target = offset;
    if (whence == SEEK_CUR)
        target = m_position + offset;
    else if (whence == SEEK_END)
        target = m_size + offset;
    else if (whence != SEEK_SET)
        target = -1;
    if (target < 0) {
        errno = EINVAL;
        return -1;
    }
    if (target != m_position)
        m_atEnd = false;
    m_position = target;
    return target;
}

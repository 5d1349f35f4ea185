#pragma once
// An MP3 file as libmpg123 reads it: opened only when it is a regular file
// (a FIFO or a device could block, or act, as soon as it is opened), read
// through a buffer of up to 64 KiB because the decoder asks for a few bytes
// at a time and a system call for each costs more than the copy. Seeks only
// move the place read next: the decoder seeks a lot (to the end for tags
// whenever it opens the file, back to the start, to a frame's place), and a
// small file stays in the buffer whole.
//
// One thread at a time; the track decoder owns it.
#include "base/uniquefd.h"

#include <memory>
#include <string>
#include <sys/types.h>

class FileReader
{
public:
    // Opens path (file-system bytes) for reading. Null when it cannot be
    // opened or is not a regular file; *why (may be null) then says which.
    static std::unique_ptr<FileReader> open(const std::string &path, std::string *why);
    ~FileReader() = default;

    FileReader(const FileReader &) = delete;
    FileReader &operator=(const FileReader &) = delete;

    // The file's size in bytes when it was opened; seeks from the end count
    // from it.
    off_t size() const { return m_size; }

    // libmpg123's reader callbacks (mpg123_replace_reader_handle); handle is
    // the FileReader.
    static ssize_t read(void *handle, void *dest, size_t bytes);
    static off_t seek(void *handle, off_t offset, int whence);

private:
    FileReader(UniqueFd fd, off_t size);
    ssize_t readSome(char *dest, size_t bytes);
    // What readSome() cannot take from the window alone: the rest of the
    // window, then the file from m_position on.
    ssize_t readThroughWindow(char *dest, size_t bytes);
    off_t seekTo(off_t offset, int whence);
    // Reads the window that holds m_position: the bytes read, 0 at the end
    // (the window stays as it was), -1 on an error.
    ssize_t refill();

    UniqueFd m_fd;
    off_t m_size = 0;
    // A window of the file: m_fill bytes from m_bufferStart on.
    size_t m_capacity = 0;
    std::unique_ptr<char[]> m_buffer;
    off_t m_bufferStart = 0;
    size_t m_fill = 0;
    // Where the decoder reads next, and whether a read there found the end
    // (known until the next seek, so that the decoder's repeated reads at
    // the end cost no system call).
    off_t m_position = 0;
    bool m_atEnd = false;
};

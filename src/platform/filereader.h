#pragma once
// An MP3 file as libmpg123 reads it: opened only when it is a regular file
// (a FIFO or a device could block, or act, as soon as it is opened), read
// through a 64 KiB buffer because the decoder asks for a few hundred bytes at
// a time and a system call for each costs more than the copy.
//
// One thread at a time; the track decoder owns it.
#include "platform/uniquefd.h"

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

class FileReader
{
public:
    // Opens path (file-system bytes) for reading. Null when it cannot be
    // opened or is not a regular file; *why (may be null) then says which.
    static std::unique_ptr<FileReader> open(const std::string &path, std::string *why);
    ~FileReader() = default;

    FileReader(const FileReader &) = delete;
    FileReader &operator=(const FileReader &) = delete;

    // The file's size in bytes when it was opened.
    off_t size() const { return m_size; }

    // libmpg123's reader callbacks (mpg123_replace_reader_handle); handle is
    // the FileReader.
    static ssize_t read(void *handle, void *dest, size_t bytes);
    static off_t seek(void *handle, off_t offset, int whence);

private:
    FileReader(UniqueFd fd, off_t size);
    ssize_t readSome(char *dest, size_t bytes);
    off_t seekTo(off_t offset, int whence);
    off_t dropAndSeek(off_t offset, int whence);

    UniqueFd m_fd;
    off_t m_size = 0;
    std::vector<char> m_buffer;
    size_t m_at = 0;
    size_t m_end = 0;
    off_t m_filePos = 0; // the file offset just past the buffer's end
};

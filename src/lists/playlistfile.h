#pragma once
// Playlist files (.m3u): code page 932 text, one entry per line, no header.
// Written as every entry followed by CR LF, then one more CR LF. Read with CR
// LF, CR or LF as a line ending; the last line read is left out of the count
// when it is empty (the empty line the program's own files end with). Pure
// functions; thread-safe.
#include <cstdint>
#include <QByteArray>
#include <QString>
#include <vector>

class TrackList;

namespace playlistfile {

// Files above this size are refused unread: a playlist of 9999 long paths is
// far smaller, and the limit keeps a huge file opened by mistake from
// exhausting memory.
constexpr qsizetype kMaxFileBytes = qsizetype(64) * 1024 * 1024;

// What opening a playlist file stores: line k goes to entry k of both lists
// (at most 9999 lines, the empty last line included when it fits), and count
// becomes the number of entries.
struct Contents
{
    std::vector<QString> lines;
    int32_t count = 0;
};

// The file's bytes for entries 1..count of list. Characters that CP932
// cannot hold are written as "?".
QByteArray encode(const TrackList &list);

// Splits a file's bytes into entries. Throws VbError(Subscript) when the file
// holds more than 9999 entries. Bytes that are not CP932 become U+FFFD.
Contents decode(QByteArrayView bytes);

// Reads and decodes the playlist file at path (a file-system name, see
// fsname.h). Throws VbError: FileNotFound when it cannot be opened,
// PathAccess when access is refused, FileIo when it is not a regular file,
// is larger than maxBytes or fails while being read, Subscript as decode.
// Blocks on the file system.
Contents read(const QString &path, qsizetype maxBytes = kMaxFileBytes);

// Replaces the file at path with bytes atomically: the bytes go to a new
// file beside it, which then takes its name, so a failed write leaves the old
// file as it was. A symbolic link is written through to the file it names;
// an existing file keeps its permissions. Refuses an existing file that may
// not be written (read-only) or that is not a regular file. Throws VbError
// (FileNotFound, PathAccess or FileIo) on failure, leaving no temporary
// file behind. Blocks on the file system.
void write(const QString &path, QByteArrayView bytes);

} // namespace playlistfile

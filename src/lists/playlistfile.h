#pragma once
// Playlist files (.m3u): one entry per line, no header. Written as every
// entry followed by CR LF, then one more CR LF. Read with CR LF, CR or LF as
// a line ending; the last entry read is left out of the count when it is
// empty (the empty line the program's own files end with). Pure functions;
// thread-safe.
//
// Reading also takes the playlists other players write: a line that begins
// with "#" (the extended format's #EXTM3U and #EXTINF, and comments) is no
// entry and counts toward nothing, and a relative entry names a file from the
// playlist's own folder: what is stored is that path, cleaned of "." and ".."
// lexically. A backslash is a character of a name, as it is on this system,
// not a separator. The program's own files (absolute paths or empty entries,
// no "#" line) read exactly as they were written.
//
// The text is code page 932 with CR LF line ends whenever every entry
// has a form there. A playlist that holds any other name (an accent, an
// emoji, a name whose bytes are not UTF-8) is written in UTF-8 instead, so
// that no entry is lost: after a byte-order mark, each entry as its
// file-system bytes (see fsname.h). Reading takes a file that begins with
// the mark, or is valid UTF-8 throughout and holds a byte above 0x7F, as
// UTF-8, and every other file as code page 932. The mark is what tells a file
// holding a name that is not UTF-8 from a code page 932 file; it is written
// on every UTF-8 file, so the program's own files are never judged by their
// content.
#include "platform/safefile.h"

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

// What opening a playlist file stores: entry k (the k-th line that is not
// a "#" line) goes to entry k of both lists (at most 9999, the empty last
// entry included when it fits), and count becomes the number of entries.
struct Contents
{
    std::vector<QString> lines;
    int32_t count = 0;
};

// The UTF-8 byte-order mark that starts every UTF-8 file the program writes.
inline constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

// The file's bytes for entries 1..count of list: code page 932 when every
// entry reads back from it as itself, otherwise the byte-order mark and
// UTF-8, where every entry reads back with the same file-system bytes.
QByteArray encode(const TrackList &list);

// Whether decode reads bytes as UTF-8 (the byte-order mark is skipped).
bool isUtf8File(QByteArrayView bytes);

// Splits a file's bytes into entries, resolving relative ones against
// folder (an absolute path, the folder the playlist is in). Throws
// VbError(Subscript) when the file holds more than 9999 entries; "#" lines
// do not count. In a code page 932 file, bytes that are not CP932 become
// U+FFFD; in a UTF-8 file they become their file-system escapes (fsname.h),
// so such a name keeps its bytes.
Contents decode(QByteArrayView bytes, const QString &folder);

// What an entry line read in folder names: an empty line stays empty, an
// absolute path stays exactly as it is, a relative one becomes folder + "/"
// + line with empty and "." parts and each ".." with the part before it
// removed (".." at the root stays at the root).
QString resolveEntry(QStringView line, QStringView folder);

// The absolute folder of the file at path (made absolute against the
// current folder when it is relative), lexically: symbolic links are not
// followed.
QString folderOf(const QString &path);

// Reads and decodes the playlist file at path (a file-system name, see
// fsname.h), against folderOf(path). Throws VbError: FileNotFound when it cannot be opened,
// PathAccess when access is refused, FileIo when it is not a regular file,
// is larger than maxBytes or fails while being read, Subscript as decode.
// Blocks on the file system.
Contents read(const QString &path, qsizetype maxBytes = kMaxFileBytes);

// How write put the bytes on disk (safefile.h).
using Written = Replaced;

// Replaces the file at path with bytes, as replaceFile (platform/safefile.h)
// does. Throws VbError (FileNotFound, PathAccess or FileIo) on failure.
// Blocks on the file system.
Written write(const QString &path, QByteArrayView bytes);

} // namespace playlistfile

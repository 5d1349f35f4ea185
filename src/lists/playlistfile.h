#pragma once
// Playlist files (.m3u): one entry per line, no header. Written as every
// entry followed by CR LF, then one more CR LF. Read with CR LF, CR or LF as
// a line ending; the last entry read is left out of the count when it is
// empty (the empty line the program's own files end with). Pure functions;
// thread-safe.
//
// Reading also takes the playlists other players write. A file is another
// player's when it has LF line endings only (no CR at all), or when one of
// its lines begins with "#" (the extended format's #EXTM3U and #EXTINF, and
// comments) or is a URI ("scheme:/..."). In such a file LF, CR LF and CR
// all end a line, "#" lines and blank lines (nothing but spaces and tabs)
// are no entries and count toward nothing, and a local file URI
// (fileuri.h) names the file of its decoded bytes; a URI of another scheme
// or host stays an entry that names no file. Every other file is read as
// the program writes its own: lines end at CR LF or CR, a lone LF is part
// of its entry (a name may hold one), and every line is an entry.
//
// In any file a relative entry names a file from the playlist's own folder:
// what is stored is that path, cleaned of "." and ".." lexically. A
// backslash is a character of a name, as it is on this system; only when
// such an entry names no file and its form with slashes does (a Windows
// player's "..\music\a.mp3"), is that form taken. The program's own files
// (absolute paths or empty entries) read exactly as they were written.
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
// content. A file named ".m3u8" is UTF-8 by definition: it is read as UTF-8
// whatever its content, and written in the UTF-8 form.
#include "platform/safefile.h"

#include <cstdint>
#include <functional>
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

// How a file's text is encoded: Detect is the program's own choice (code
// page 932 or UTF-8, see above), Utf8 always UTF-8.
enum class Encoding
{
    Detect,
    Utf8
};

// Utf8 for a file whose name ends in ".m3u8" (any case), otherwise Detect.
Encoding encodingOf(const QString &path);

// The file's bytes for entries 1..count of list: code page 932 when every
// entry reads back from it as itself (and encoding is Detect), otherwise the
// byte-order mark and UTF-8, where every entry reads back with the same
// file-system bytes.
QByteArray encode(const TrackList &list, Encoding encoding = Encoding::Detect);

// Whether decode reads bytes as UTF-8 (the byte-order mark is skipped).
bool isUtf8File(QByteArrayView bytes);

// Whether path names anything on the file system (a link is followed).
// Blocks on the file system.
bool namesFile(const QString &path);

// Splits a file's bytes into entries, resolving relative ones against
// folder (an absolute path, the folder the playlist is in); a relative
// entry with backslashes is tried with slashes when exists is given and
// says that the entry names nothing while its form with slashes names
// something. Throws RunError(Subscript) when the file holds more than 9999
// entries; the lines that are no entries do not count. In a code page 932
// file, bytes that are not CP932 become U+FFFD; in a UTF-8 file they become
// their file-system escapes (fsname.h), so such a name keeps its bytes.
Contents decode(QByteArrayView bytes, const QString &folder, Encoding encoding = Encoding::Detect,
                const std::function<bool(const QString &)> &exists = {});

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
// fsname.h), against folderOf(path), in encodingOf(path), trying entries
// with backslashes with namesFile. Throws RunError: FileNotFound when it cannot be opened,
// PathAccess when access is refused, FileIo when it is not a regular file,
// is larger than maxBytes or fails while being read, Subscript as decode.
// Blocks on the file system.
Contents read(const QString &path, qsizetype maxBytes = kMaxFileBytes);

// How write put the bytes on disk (safefile.h).
using Written = Replaced;

// Replaces the file at path with bytes, as replaceFile (platform/safefile.h)
// does. Throws RunError (FileNotFound, PathAccess or FileIo) on failure.
// Blocks on the file system.
Written write(const QString &path, QByteArrayView bytes);

} // namespace playlistfile

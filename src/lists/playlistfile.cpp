#include "playlistfile.h"

#include "base/uniquefd.h"
#include "platform/cp932.h"
#include "platform/fileuri.h"
#include "platform/fsname.h"
#include "platform/runerror.h"
#include "platform/safefile.h"
#include "tracklist.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace playlistfile {

Encoding encodingOf(const QString &path)
{
    return path.endsWith(QLatin1String(".m3u8"), Qt::CaseInsensitive) ? Encoding::Utf8
                                                                      : Encoding::Detect;
}

QByteArray encode(const TrackList &list, Encoding encoding)
{
    const int32_t n = list.count();
    qsizetype size = 2;
    for (int32_t i = 1; i <= n; ++i)
        size += list.read(i).size() + 2;
    QString text;
    text.reserve(size);
    for (int32_t i = 1; i <= n; ++i) {
        text += list.read(i);
        text += u"\r\n";
    }
    text += u"\r\n";
    // Code page 932 bytes that happen to be valid UTF-8 (half-width katakana
    // in some pairs, such as "ﾃｽ") would be read as UTF-8: such a playlist
    // goes to UTF-8 like one that code page 932 cannot hold.
    if (encoding == Encoding::Detect) {
        if (std::optional<QByteArray> cp932 = toCp932Exact(text); cp932 && !isUtf8File(*cp932))
            return *std::move(cp932);
    }

    QByteArray out;
    out.reserve(3 + size * 3);
    out += kUtf8Bom;
    for (int32_t i = 1; i <= n; ++i) {
        out += toFileSystemName(list.read(i));
        out += "\r\n";
    }
    out += "\r\n";
    return out;
}

bool isUtf8File(QByteArrayView bytes)
{
    if (bytes.startsWith(kUtf8Bom))
        return true;
    // A plain ASCII file reads the same either way; it stays code page 932.
    return std::any_of(bytes.begin(), bytes.end(), [](char b) { return (b & 0x80) != 0; }) &&
           isValidUtf8(bytes);
}

namespace {

// path with empty and "." parts dropped and each ".." taken with the part
// before it; path is absolute, and so is the result ("/" at least).
QString cleaned(QStringView path)
{
    QString out;
    out.reserve(path.size());
    std::vector<qsizetype> parts; // where each part kept starts in out (its "/")
    const qsizetype n = path.size();
    for (qsizetype i = 0; i < n;) {
        while (i < n && path[i] == u'/')
            ++i;
        qsizetype j = i;
        while (j < n && path[j] != u'/')
            ++j;
        const QStringView part = path.sliced(i, j - i);
        if (part == u"..") {
            if (!parts.empty()) {
                out.truncate(parts.back());
                parts.pop_back();
            }
        } else if (!part.isEmpty() && part != u".") {
            parts.push_back(out.size());
            out += u'/';
            out += part;
        }
        i = j;
    }
    if (out.isEmpty())
        out = QStringLiteral("/");
    return out;
}

} // namespace

QString resolveEntry(QStringView line, QStringView folder)
{
    if (line.isEmpty() || line.front() == u'/')
        return line.toString();
    QString joined;
    joined.reserve(folder.size() + 1 + line.size());
    joined += folder;
    joined += u'/';
    joined += line;
    return cleaned(joined);
}

QString folderOf(const QString &path)
{
    QString absolute = path;
    if (!path.startsWith(u'/')) {
        // The current folder's own bytes: QDir would lose a name that is not
        // UTF-8.
        std::unique_ptr<char, decltype(&std::free)> here(::getcwd(nullptr, 0), std::free);
        absolute = (here ? fromFileSystemName(here.get()) : QString()) + u'/' + path;
    }
    return absolute.left(std::max<qsizetype>(absolute.lastIndexOf(u'/'), 1));
}

bool namesFile(const QString &path)
{
    struct stat st;
    return ::stat(toFileSystemName(path).constData(), &st) == 0;
}

namespace {

// The lines of text one at a time: each ends at CR LF or CR, and at LF too
// when lfEnds; the last ends at the end of the text.
class Lines
{
public:
    Lines(QStringView text, bool lfEnds) : m_text(text), m_lfEnds(lfEnds) {}

    bool next(QStringView &line)
    {
        const qsizetype n = m_text.size();
        if (m_start >= n)
            return false;
        // The next CR and the next LF at or after the start (n when there
        // is none), each searched again only once passed.
        if (m_cr < m_start && (m_cr = m_text.indexOf(u'\r', m_start)) < 0)
            m_cr = n;
        if (m_lfEnds && m_lf < m_start && (m_lf = m_text.indexOf(u'\n', m_start)) < 0)
            m_lf = n;
        const qsizetype end = m_lfEnds ? std::min(m_cr, m_lf) : m_cr;
        line = m_text.sliced(m_start, end - m_start);
        m_start = end + 1;
        if (end == m_cr && m_start < n && m_text[m_start] == u'\n')
            ++m_start;
        return true;
    }

private:
    QStringView m_text;
    bool m_lfEnds;
    qsizetype m_start = 0;
    qsizetype m_cr = -1;
    qsizetype m_lf = -1;
};

// Whether line begins as a URI does: a scheme of two characters or more
// (so that a drive letter is none), then ":/".
bool isUri(QStringView line)
{
    const qsizetype colon = line.indexOf(u':');
    if (colon < 2 || !line.sliced(colon + 1).startsWith(u'/'))
        return false;
    auto letter = [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
    if (!letter(line[0]))
        return false;
    for (const QChar c : line.first(colon))
        if (!letter(c) && !(c >= u'0' && c <= u'9') && c != u'+' && c != u'-' && c != u'.')
            return false;
    return true;
}

bool isBlank(QStringView line)
{
    return std::all_of(line.begin(), line.end(), [](QChar c) { return c == u' ' || c == u'\t'; });
}

// Whether text is another player's file (see the header): LF endings only,
// or a line that begins with "#" or is a URI.
bool isOtherPlayers(QStringView text)
{
    if (!text.contains(u'\r') && text.contains(u'\n'))
        return true;
    Lines lines(text, false);
    QStringView line;
    while (lines.next(line))
        if (line.startsWith(u'#') || isUri(line))
            return true;
    return false;
}

} // namespace

Contents decode(QByteArrayView bytes, const QString &folder, Encoding encoding,
                const std::function<bool(const QString &)> &exists)
{
    QString text;
    if (bytes.startsWith(kUtf8Bom))
        text = fromFileSystemName(bytes.sliced(3));
    else if (encoding == Encoding::Utf8 || isUtf8File(bytes))
        text = fromFileSystemName(bytes);
    else
        text = fromCp932(bytes);
    const bool other = isOtherPlayers(text);

    Contents contents;
    // One more entry than fits may still be the empty line that ends the
    // program's own files; an entry beyond that makes the file too long.
    // The lines that are no entries count toward nothing.
    const size_t maxLines = size_t(TrackList::kCapacity) + 1;
    contents.lines.reserve(std::min(size_t(text.count(u'\r') + text.count(u'\n')) + 1, maxLines));
    Lines lines(text, other);
    QStringView line;
    while (lines.next(line)) {
        if (other && (line.startsWith(u'#') || isBlank(line)))
            continue;
        if (contents.lines.size() >= maxLines)
            throw RunError(RunError::Subscript, "playlist file too long");
        if (other && isUri(line)) {
            if (const auto local = localFileUriPath(toFileSystemName(line.toString()))) {
                contents.lines.push_back(fromFileSystemName(*local));
                continue;
            }
        }
        QString entry = resolveEntry(line, folder);
        if (exists && !line.startsWith(u'/') && line.contains(u'\\') && !exists(entry)) {
            QString slashed = line.toString();
            slashed.replace(u'\\', u'/');
            slashed = resolveEntry(slashed, folder);
            if (exists(slashed))
                entry = std::move(slashed);
        }
        contents.lines.push_back(std::move(entry));
    }

    qsizetype count = qsizetype(contents.lines.size());
    if (count > 0 && contents.lines.back().isEmpty())
        --count;
    if (count > TrackList::kCapacity)
        throw RunError(RunError::Subscript, "playlist file too long");
    // The empty last line is stored one place above the count when there is
    // a place for it.
    if (contents.lines.size() > size_t(TrackList::kCapacity))
        contents.lines.resize(size_t(TrackList::kCapacity));
    contents.count = int32_t(count);
    return contents;
}

Contents read(const QString &path, qsizetype maxBytes)
{
    const QByteArray name = toFileSystemName(path);
    // Non-blocking, so that opening a FIFO cannot hang; it is refused below.
    UniqueFd fd(::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0)
        throwForOpenError(errno, "cannot open playlist file");
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        throw RunError(RunError::FileIo, "not a playlist file");
    if (st.st_size > maxBytes)
        throw RunError(RunError::FileIo, "playlist file too large");

    QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
    qsizetype used = 0;
    for (;;) {
        // The end of the file is normally found where fstat put it; a small
        // probe finds it there without growing the buffer.
        char probe[4096];
        const bool full = used == bytes.size();
        char *to = full ? probe : bytes.data() + used;
        const size_t room = full ? sizeof probe : size_t(bytes.size() - used);
        const ssize_t got = ::read(fd.get(), to, room);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw RunError(RunError::FileIo, "cannot read playlist file");
        }
        if (got == 0)
            break;
        if (full) {
            // The file grew since fstat; read on, up to the limit.
            if (used + got > maxBytes)
                throw RunError(RunError::FileIo, "playlist file too large");
            bytes.append(probe, got);
        }
        used += got;
    }
    bytes.truncate(used);
    // Closed before the entries are looked up: a relative entry is checked
    // against the names in the playlist's folder, and the file read must not
    // be one of them for the time of the reading (a playlist reached through
    // /proc/self/fd would otherwise see one name more than it has).
    fd.close();
    return decode(bytes, folderOf(path), encodingOf(path), namesFile);
}
Written write(const QString &path, QByteArrayView bytes)
{
    return replaceFile(path, bytes);
}

} // namespace playlistfile

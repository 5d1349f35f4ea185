#include "playlistfile.h"

#include "platform/cp932.h"
#include "platform/fsname.h"
#include "platform/uniquefd.h"
#include "platform/vberror.h"
#include "tracklist.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace playlistfile {

namespace {

[[noreturn]] void throwForOpen(int err, const char *what)
{
    switch (err) {
    case EACCES:
    case EPERM:
    case EROFS:
        throw VbError(VbError::PathAccess, what);
    default:
        throw VbError(VbError::FileNotFound, what);
    }
}

// Writes bytes over the file from its start (a new file, or one rewritten
// in place), whatever its offset.
bool writeAll(int fd, QByteArrayView bytes)
{
    const char *p = bytes.data();
    qsizetype left = bytes.size();
    off_t at = 0;
    while (left > 0) {
        const ssize_t n = ::pwrite(fd, p, size_t(left), at);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
        at += n;
    }
    return true;
}

// The whole content of an open file, from its start; std::nullopt when it
// cannot be read or is larger than maxBytes.
std::optional<QByteArray> readAll(int fd, qsizetype maxBytes)
{
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_size > maxBytes)
        return std::nullopt;
    QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
    qsizetype used = 0;
    while (used < bytes.size()) {
        const ssize_t got = ::pread(fd, bytes.data() + used, size_t(bytes.size() - used), used);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (got == 0)
            break;
        used += got;
    }
    bytes.truncate(used);
    return bytes;
}

// The folder part of a file-system path, "." when it has none.
QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    if (slash == 0)
        return QByteArrayLiteral("/");
    return path.left(slash);
}

// Writes a file that does not exist yet. Returns false when it turns out to
// exist after all, so the caller replaces it instead.
bool writeNew(const QByteArray &target, QByteArrayView bytes)
{
    UniqueFd fd(::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() < 0) {
        if (errno == EEXIST)
            return false;
        throwForOpen(errno, "cannot create playlist file");
    }
    if (!writeAll(fd.get(), bytes) || ::fsync(fd.get()) != 0 || !fd.close()) {
        ::unlink(target.constData());
        throw VbError(VbError::FileIo, "cannot write playlist file");
    }
    return true;
}

// Replaces the file by a new one beside it. Returns false, having changed
// nothing, when the folder refuses the new file or the renaming (a read-only
// folder; a sticky folder where the file belongs to someone else), so that
// the caller can rewrite the file in place instead.
bool replaceByRename(const QByteArray &target, const struct stat &old, QByteArrayView bytes)
{
    QByteArray temp = folderOf(target) + "/.vexa-playlist-XXXXXX";
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == EACCES || errno == EPERM)
            return false;
        throwForOpen(errno, "cannot create playlist file");
    }
    // Owner first: changing it may clear set-id bits that the mode then
    // restores. Only the owner's own files can be given away, so a failure
    // here is normal and harmless.
    if (::fchown(fd.get(), old.st_uid, old.st_gid) != 0) {
    }
    const bool ok = ::fchmod(fd.get(), old.st_mode & 07777) == 0 && writeAll(fd.get(), bytes) &&
                    ::fsync(fd.get()) == 0 && fd.close();
    if (!ok) {
        ::unlink(temp.constData());
        throw VbError(VbError::FileIo, "cannot write playlist file");
    }
    if (::rename(temp.constData(), target.constData()) != 0) {
        const int err = errno;
        ::unlink(temp.constData());
        if (err == EACCES || err == EPERM)
            return false;
        throw VbError(VbError::FileIo, "cannot replace playlist file");
    }
    return true;
}

// Rewrites the file itself, which keeps its inode and so every hard link,
// its owner and its permissions. It cannot be atomic; instead nothing is
// touched until the new bytes have room (reserved without changing the
// size), and when writing them fails part way the old bytes, read first,
// are written back.
void rewriteInPlace(const QByteArray &target, QByteArrayView bytes)
{
    UniqueFd fd(::open(target.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fd.get() < 0)
        throwForOpen(errno, "cannot open playlist file");
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        throw VbError(VbError::PathAccess, "playlist file may not be written");
    const std::optional<QByteArray> old = readAll(fd.get(), kMaxFileBytes);
    if (!old)
        throw VbError(VbError::FileIo, "cannot keep the old playlist file to put back");
    if (bytes.size() > old->size() &&
        ::fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, 0, off_t(bytes.size())) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS)
        throw VbError(VbError::FileIo, "no room for the playlist file");
    if (writeAll(fd.get(), bytes) && ::ftruncate(fd.get(), off_t(bytes.size())) == 0 &&
        ::fsync(fd.get()) == 0 && fd.close())
        return;
    if (fd.get() >= 0) {
        // Best effort: the old bytes had their room before.
        if (writeAll(fd.get(), *old) && ::ftruncate(fd.get(), off_t(old->size())) == 0) {
        }
        ::fsync(fd.get());
    }
    throw VbError(VbError::FileIo, "cannot write playlist file");
}

} // namespace

QByteArray encode(const TrackList &list)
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
    if (std::optional<QByteArray> cp932 = toCp932Exact(text); cp932 && !isUtf8File(*cp932))
        return *std::move(cp932);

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

Contents decode(QByteArrayView bytes)
{
    QString text;
    if (bytes.startsWith(kUtf8Bom))
        text = fromFileSystemName(bytes.sliced(3));
    else if (isUtf8File(bytes))
        text = fromFileSystemName(bytes);
    else
        text = fromCp932(bytes);

    Contents contents;
    // One more line than fits may still be the empty line that ends the
    // program's own files; a line beyond that makes the file too long.
    const size_t maxLines = size_t(TrackList::kCapacity) + 1;
    contents.lines.reserve(std::min(size_t(text.count(u'\r') + text.count(u'\n')) + 1, maxLines));
    const QStringView view(text);
    const qsizetype n = view.size();
    // The next CR and the next LF at or after start (n when there is none),
    // each searched again only once passed.
    qsizetype cr = -1;
    qsizetype lf = -1;
    qsizetype start = 0;
    while (start < n) {
        if (cr < start) {
            cr = view.indexOf(u'\r', start);
            if (cr < 0)
                cr = n;
        }
        if (lf < start) {
            lf = view.indexOf(u'\n', start);
            if (lf < 0)
                lf = n;
        }
        const qsizetype end = std::min(cr, lf);
        if (contents.lines.size() >= maxLines)
            throw VbError(VbError::Subscript, "playlist file too long");
        contents.lines.push_back(view.sliced(start, end - start).toString());
        start = end + 1;
        if (end == cr && start < n && view[start] == u'\n')
            ++start;
    }

    qsizetype count = qsizetype(contents.lines.size());
    if (count > 0 && contents.lines.back().isEmpty())
        --count;
    if (count > TrackList::kCapacity)
        throw VbError(VbError::Subscript, "playlist file too long");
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
        throwForOpen(errno, "cannot open playlist file");
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        throw VbError(VbError::FileIo, "not a playlist file");
    if (st.st_size > maxBytes)
        throw VbError(VbError::FileIo, "playlist file too large");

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
            throw VbError(VbError::FileIo, "cannot read playlist file");
        }
        if (got == 0)
            break;
        if (full) {
            // The file grew since fstat; read on, up to the limit.
            if (used + got > maxBytes)
                throw VbError(VbError::FileIo, "playlist file too large");
            bytes.append(probe, got);
        }
        used += got;
    }
    bytes.truncate(used);
    return decode(bytes);
}

Written write(const QString &path, QByteArrayView bytes)
{
    QByteArray target = toFileSystemName(path);
    struct stat st;
    if (::lstat(target.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(target.constData(), resolved))
            target = QByteArray(resolved);
    }
    // A second round only when the file appeared between the two looks.
    for (int round = 0; round < 2; ++round) {
        if (::stat(target.constData(), &st) != 0) {
            if (errno != ENOENT)
                throwForOpen(errno, "cannot reach playlist file");
            if (::lstat(target.constData(), &st) == 0)
                throw VbError(VbError::PathAccess, "playlist file is a dangling link");
            if (writeNew(target, bytes))
                return Written::Created;
            continue;
        }
        if (!S_ISREG(st.st_mode) || ::access(target.constData(), W_OK) != 0)
            throw VbError(VbError::PathAccess, "playlist file may not be written");
        // A new file under the name would leave the other links with the
        // old playlist.
        if (st.st_nlink <= 1 && replaceByRename(target, st, bytes))
            return Written::Renamed;
        rewriteInPlace(target, bytes);
        return Written::InPlace;
    }
    throw VbError(VbError::FileIo, "playlist file keeps changing");
}

} // namespace playlistfile

#include "platform/safefile.h"

#include "base/uniquefd.h"
#include "platform/fsname.h"
#include "platform/runerror.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

void throwForOpenError(int err, const char *what)
{
    switch (err) {
    case EACCES:
    case EPERM:
    case EROFS:
        throw RunError(RunError::PathAccess, what);
    default:
        throw RunError(RunError::FileNotFound, what);
    }
}

namespace {

// The largest old file an in-place rewrite keeps in memory to put back; far
// above any playlist (a playlist file larger than this is refused unread).
constexpr qsizetype kMaxKeptBytes = qsizetype(64) * 1024 * 1024;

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
        throwForOpenError(errno, "cannot create file");
    }
    if (!writeAll(fd.get(), bytes) || ::fsync(fd.get()) != 0 || !fd.close()) {
        ::unlink(target.constData());
        throw RunError(RunError::FileIo, "cannot write file");
    }
    return true;
}

// Replaces the file by a new one beside it. Returns false, having changed
// nothing, when the folder refuses the new file or the renaming (a read-only
// folder; a sticky folder where the file belongs to someone else), so that
// the caller can rewrite the file in place instead.
bool replaceByRename(const QByteArray &target, const struct stat &old, QByteArrayView bytes)
{
    QByteArray temp = folderOf(target) + "/.vexa-XXXXXX";
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == EACCES || errno == EPERM)
            return false;
        throwForOpenError(errno, "cannot create file");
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
        throw RunError(RunError::FileIo, "cannot write file");
    }
    if (::rename(temp.constData(), target.constData()) != 0) {
        const int err = errno;
        ::unlink(temp.constData());
        if (err == EACCES || err == EPERM)
            return false;
        throw RunError(RunError::FileIo, "cannot replace file");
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
        throwForOpenError(errno, "cannot open file");
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        throw RunError(RunError::PathAccess, "file may not be written");
    const std::optional<QByteArray> old = readAll(fd.get(), kMaxKeptBytes);
    if (!old)
        throw RunError(RunError::FileIo, "cannot keep the old file to put back");
    if (bytes.size() > old->size() &&
        ::fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, 0, off_t(bytes.size())) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS)
        throw RunError(RunError::FileIo, "no room for the file");
    if (writeAll(fd.get(), bytes) && ::ftruncate(fd.get(), off_t(bytes.size())) == 0 &&
        ::fsync(fd.get()) == 0 && fd.close())
        return;
    if (fd.get() >= 0) {
        // Best effort: the old bytes had their room before.
        if (writeAll(fd.get(), *old) && ::ftruncate(fd.get(), off_t(old->size())) == 0) {
        }
        ::fsync(fd.get());
    }
    throw RunError(RunError::FileIo, "cannot write file");
}

} // namespace

Replaced replaceFile(const QString &path, QByteArrayView bytes)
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
                throwForOpenError(errno, "cannot reach file");
            if (::lstat(target.constData(), &st) == 0)
                throw RunError(RunError::PathAccess, "file is a dangling link");
            if (writeNew(target, bytes))
                return Replaced::Created;
            continue;
        }
        if (!S_ISREG(st.st_mode) || ::access(target.constData(), W_OK) != 0)
            throw RunError(RunError::PathAccess, "file may not be written");
        // A new file under the name would leave the other links with the
        // old playlist.
        if (st.st_nlink <= 1 && replaceByRename(target, st, bytes))
            return Replaced::Renamed;
        rewriteInPlace(target, bytes);
        return Replaced::InPlace;
    }
    throw RunError(RunError::FileIo, "file keeps changing");
}

#include "playlistfile.h"

#include "platform/cp932.h"
#include "platform/fsname.h"
#include "platform/vberror.h"
#include "tracklist.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace playlistfile {

namespace {

constexpr int32_t kMaxEntries = 9999;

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

// Closes a descriptor on every way out.
class Fd
{
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }
    // Closes now and reports whether the close succeeded (a late write error
    // on some file systems only shows here).
    bool close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

bool writeAll(int fd, QByteArrayView bytes)
{
    const char *p = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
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
    Fd fd(::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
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

void replaceExisting(const QByteArray &target, const struct stat &old, QByteArrayView bytes)
{
    QByteArray temp = folderOf(target) + "/.vexa-playlist-XXXXXX";
    Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0)
        throwForOpen(errno, "cannot create playlist file");
    // Owner first: changing it may clear set-id bits that the mode then
    // restores. Only the owner's own files can be given away, so a failure
    // here is normal and harmless.
    if (::fchown(fd.get(), old.st_uid, old.st_gid) != 0) {
    }
    const bool ok = ::fchmod(fd.get(), old.st_mode & 07777) == 0 && writeAll(fd.get(), bytes) &&
                    ::fsync(fd.get()) == 0 && fd.close() &&
                    ::rename(temp.constData(), target.constData()) == 0;
    if (!ok) {
        ::unlink(temp.constData());
        throw VbError(VbError::FileIo, "cannot write playlist file");
    }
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
    return toCp932(text);
}

Contents decode(QByteArrayView bytes)
{
    const QString text = fromCp932(bytes);
    Contents contents;
    const char16_t *u = QStringView(text).utf16();
    const qsizetype n = text.size();
    qsizetype start = 0;
    // One more line than fits may still be the empty line that ends the
    // program's own files; a line beyond that makes the file too long.
    auto addLine = [&](qsizetype end) {
        if (contents.lines.size() >= size_t(kMaxEntries) + 1)
            throw VbError(VbError::Subscript, "playlist file too long");
        contents.lines.push_back(text.mid(start, end - start));
    };
    for (qsizetype i = 0; i < n; ++i) {
        if (u[i] == u'\r') {
            addLine(i);
            if (i + 1 < n && u[i + 1] == u'\n')
                ++i;
            start = i + 1;
        } else if (u[i] == u'\n') {
            addLine(i);
            start = i + 1;
        }
    }
    if (start < n)
        addLine(n);

    qsizetype count = qsizetype(contents.lines.size());
    if (count > 0 && contents.lines.back().isEmpty())
        --count;
    if (count > kMaxEntries)
        throw VbError(VbError::Subscript, "playlist file too long");
    // The empty last line is stored one place above the count when there is
    // a place for it.
    if (contents.lines.size() > size_t(kMaxEntries))
        contents.lines.resize(size_t(kMaxEntries));
    contents.count = int32_t(count);
    return contents;
}

Contents read(const QString &path, qsizetype maxBytes)
{
    const QByteArray name = toFileSystemName(path);
    // Non-blocking, so that opening a FIFO cannot hang; it is refused below.
    Fd fd(::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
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
        if (used == bytes.size()) {
            // The file grew since fstat; read on, up to the limit.
            if (bytes.size() > maxBytes)
                throw VbError(VbError::FileIo, "playlist file too large");
            bytes.resize(std::min(maxBytes + 1, bytes.size() + 65536));
        }
        const ssize_t got = ::read(fd.get(), bytes.data() + used, size_t(bytes.size() - used));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw VbError(VbError::FileIo, "cannot read playlist file");
        }
        if (got == 0)
            break;
        used += got;
    }
    if (used > maxBytes)
        throw VbError(VbError::FileIo, "playlist file too large");
    bytes.truncate(used);
    return decode(bytes);
}

void write(const QString &path, QByteArrayView bytes)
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
                return;
            continue;
        }
        if (!S_ISREG(st.st_mode) || ::access(target.constData(), W_OK) != 0)
            throw VbError(VbError::PathAccess, "playlist file may not be written");
        replaceExisting(target, st, bytes);
        return;
    }
    throw VbError(VbError::FileIo, "playlist file keeps changing");
}

} // namespace playlistfile

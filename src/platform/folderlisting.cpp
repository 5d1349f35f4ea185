#include "folderlisting.h"

#include "fsname.h"

#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace {

struct DirCloser
{
    void operator()(DIR *d) const { closedir(d); }
};

// Whether the entry is a folder, following a symbolic link to what it names.
// An entry that cannot be examined (a dangling link, or one removed since it
// was listed) counts as a file.
bool entryIsFolder(int dirFd, const dirent *e)
{
    switch (e->d_type) {
    case DT_DIR:
        return true;
    case DT_LNK:
    case DT_UNKNOWN:
        break;
    default:
        return false;
    }
    struct stat st;
    if (fstatat(dirFd, e->d_name, &st, 0) != 0)
        return false;
    return S_ISDIR(st.st_mode);
}

} // namespace

bool PosixFolderListing::list(const QString &path, Identity &identity, std::vector<Entry> &entries)
{
    entries.clear();
    const QByteArray bytes = toFileSystemName(path);
    std::unique_ptr<DIR, DirCloser> dir(opendir(bytes.constData()));
    if (!dir)
        return false;
    const int fd = dirfd(dir.get());
    struct stat st;
    if (fstat(fd, &st) != 0)
        return false;
    identity.device = uint64_t(st.st_dev);
    identity.inode = uint64_t(st.st_ino);

    // readdir's result is only valid until the next call; copy each name out.
    // An error while reading ends the listing with the entries read so far, as
    // a listing that simply returns no further entries would.
    while (const dirent *e = readdir(dir.get()))
        entries.push_back(Entry{fromFileSystemName(QByteArray(e->d_name)), entryIsFolder(fd, e)});
    return true;
}

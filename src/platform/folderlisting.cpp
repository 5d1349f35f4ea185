#include "folderlisting.h"

#include "fsname.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <memory>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <vector>

namespace {

// The kernel's own file systems, by the type statfs gives. Some are not in
// every version of linux/magic.h; their numbers are those statfs(2) lists.
// Left out on purpose: tmpfs and ramfs (users keep files there), autofs (the
// folders it manages are the doors to real file systems: an indirect map's
// root such as /home is an autofs folder whose entries are users' homes),
// fuse and overlay.
constexpr unsigned long kConfigfsMagic = 0x62656570;
constexpr unsigned long kMqueueMagic = 0x19800202;
constexpr unsigned long kFusectlMagic = 0x65735543;
constexpr unsigned long kKernelTypes[] = {
    PROC_SUPER_MAGIC, SYSFS_MAGIC,    CGROUP_SUPER_MAGIC, CGROUP2_SUPER_MAGIC,
    DEBUGFS_MAGIC,    TRACEFS_MAGIC,  SECURITYFS_MAGIC,   PSTOREFS_MAGIC,
    BPF_FS_MAGIC,     kConfigfsMagic, DEVPTS_SUPER_MAGIC, kMqueueMagic,
    HUGETLBFS_MAGIC,  kFusectlMagic,  BINFMTFS_MAGIC,     SELINUX_MAGIC,
    SMACK_MAGIC,      EFIVARFS_MAGIC, NSFS_MAGIC,         RDTGROUP_SUPER_MAGIC,
};

// The devices of the devtmpfs mounts in the mount table. devtmpfs is one
// file system for the whole boot, however often it is mounted, so its
// device never changes and the table is read once, at the first need.
const std::vector<dev_t> &devtmpfsDevices()
{
    static const std::vector<dev_t> devices = [] {
        std::vector<dev_t> found;
        std::unique_ptr<FILE, int (*)(FILE *)> table(std::fopen("/proc/self/mountinfo", "re"),
                                                     std::fclose);
        if (!table)
            return found;
        // "id parent major:minor root mount-point options... - type source ..."
        char *line = nullptr;
        size_t size = 0;
        while (getline(&line, &size, table.get()) > 0) {
            unsigned major = 0;
            unsigned minor = 0;
            if (std::sscanf(line, "%*u %*u %u:%u", &major, &minor) != 2)
                continue;
            const char *dash = std::strstr(line, " - ");
            if (dash && std::strncmp(dash + 3, "devtmpfs ", 9) == 0)
                found.push_back(makedev(major, minor));
        }
        std::free(line);
        return found;
    }();
    return devices;
}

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

// onKernelFileSystem for a folder whose device is already known.
bool onKernelFileSystem(int fd, dev_t device)
{
    struct statfs fs;
    if (::fstatfs(fd, &fs) != 0)
        return false;
    const auto type = static_cast<unsigned long>(fs.f_type);
    if (std::find(std::begin(kKernelTypes), std::end(kKernelTypes), type) != std::end(kKernelTypes))
        return true;
    if (type != TMPFS_MAGIC)
        return false;
    const std::vector<dev_t> &devices = devtmpfsDevices();
    return std::find(devices.begin(), devices.end(), device) != devices.end();
}

} // namespace

bool onKernelFileSystem(int fd)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 && onKernelFileSystem(fd, st.st_dev);
}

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
    if (onKernelFileSystem(fd, st.st_dev))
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

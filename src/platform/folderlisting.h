#pragma once
// Listing one folder's entries, for the folder scan. The real implementation
// reads the file system's raw byte names, so names that are not valid UTF-8
// survive the trip into a QString and back (see fsname.h). UI thread only in
// the program; the real implementation is itself thread-safe.
#include <cstdint>
#include <QString>
#include <vector>

class FolderListing
{
public:
    struct Entry
    {
        QString name;          // the entry's name alone, "." and ".." included
        bool isFolder = false; // a folder, or a symbolic link to one
    };

    // Which folder a listing came from, so that a scan can enter each folder
    // once however many paths lead to it.
    struct Identity
    {
        uint64_t device = 0;
        uint64_t inode = 0;
        friend auto operator<=>(const Identity &, const Identity &) = default;
    };

    virtual ~FolderListing() = default;

    // Lists the folder at path, in the file system's order. Returns false,
    // with entries empty, when the folder cannot be listed (missing, not a
    // folder, access refused, path too long) and, in the real listing, when
    // it lies on one of the kernel's own file systems (see
    // onKernelFileSystem). Blocks on the file system.
    virtual bool list(const QString &path, Identity &identity, std::vector<Entry> &entries) = 0;
};

// Whether the open folder fd lies on one of the file systems through which
// the kernel shows itself (proc, sysfs, devtmpfs, cgroup, debugfs, devpts and
// the like). They hold no user files, and walking them leads through every
// process's open folders (/proc/<pid>/cwd) and into endless trees. Told by
// the file system's type (statfs); devtmpfs, which statfs calls tmpfs, by
// its device in the mount table. False when that cannot be told.
// Thread-safe.
bool onKernelFileSystem(int fd);

// opendir/readdir on the bytes of toFileSystemName(path). A folder on one of
// the kernel's own file systems is not listed.
class PosixFolderListing : public FolderListing
{
public:
    bool list(const QString &path, Identity &identity, std::vector<Entry> &entries) override;
};

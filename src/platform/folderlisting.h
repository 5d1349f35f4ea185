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
    // folder, access refused, path too long). Blocks on the file system.
    virtual bool list(const QString &path, Identity &identity, std::vector<Entry> &entries) = 0;
};

// opendir/readdir on the bytes of toFileSystemName(path).
class PosixFolderListing : public FolderListing
{
public:
    bool list(const QString &path, Identity &identity, std::vector<Entry> &entries) override;
};

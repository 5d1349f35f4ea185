#pragma once
// Replacing a file's contents so that a failed write never loses the old
// ones. Used for the playlists the user saves, the only files the program
// writes.
#include <QByteArrayView>
#include <QString>

// How replaceFile put the bytes on disk.
enum class Replaced
{
    // The file did not exist and was created.
    Created,
    // A new file beside the old one took its name (atomic).
    Renamed,
    // The file itself was rewritten: it has other hard links, which a rename
    // would cut off, or its folder cannot take a new file.
    InPlace,
};

// Replaces the file at path (a file-system name, see fsname.h) with bytes. Normally atomically: the
// bytes go to a new file beside it, which then takes its name. A file with more than one hard link,
// or one in a folder that cannot take a new file (read-only, or sticky and owned by another user)
// while the file itself may be written, is rewritten in place instead: room for the new bytes is
// reserved first, and when the write fails part way the old bytes are put back. Either way a failed
// save leaves the old file as it was (short of the machine stopping during an in-place rewrite),
// and the file keeps its owner, permissions and links. A symbolic link is written through to the
// file it names. Refuses an existing file that may not be written (read-only) or that is not a
// regular file. Throws RunError (FileNotFound, PathAccess or FileIo) on failure, leaving no
// temporary file behind. Blocks on the file system.
Replaced replaceFile(const QString &path, QByteArrayView bytes);

// Throws the RunError for an open() or stat() that failed with err: PathAccess
// when access was refused (EACCES, EPERM, EROFS), FileNotFound otherwise.
[[noreturn]] void throwForOpenError(int err, const char *what);

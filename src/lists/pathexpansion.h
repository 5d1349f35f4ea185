#pragma once
// Paths given to the player from outside its menus (the command line, a
// second start, a drop, OpenUri), expanded as the menu commands expand them:
// a file is itself, a folder is the open-folder command's scan of its tree
// (sorted), a playlist file (.m3u, .m3u8, .vlc) is its entries as the open-playlist
// command reads them. UI thread only; blocks on the file system.
#include "platform/folderlisting.h"

#include <QString>
#include <QStringList>

struct ExpandedPaths
{
    // For the queue, in the order given, at most TrackList::kCapacity
    // (the rest are left out, as a full queue leaves them).
    QStringList tracks;
    // Whether a playlist file was read among the paths, the entries of all
    // that were (at most kCapacity), and the file when it was exactly one.
    bool hasPlaylist = false;
    QStringList playlist;
    QString playlistPath;
};

// Whether path names a playlist file: its name ends in ".m3u", ".m3u8" or
// ".vlc", any case (the names the desktop gives M3U playlists; an ".m3u8" is
// read as UTF-8, see playlistfile.h).
bool isPlaylistName(const QString &path);
// Whether path names a folder (or a link to one).
bool isFolderPath(const QString &path);

// The open-folder command's scan of folder's tree (FolderScan), sorted
// (QuickSortLong): at most kCapacity files, the first the scan found when
// there are more. Never throws; a folder that cannot be listed gives none.
QStringList scanFolder(const QString &folder, FolderListing &listing);

// Never throws: a folder that cannot be listed and a playlist that cannot
// be read add nothing.
ExpandedPaths expandPaths(const QStringList &paths, FolderListing &listing);

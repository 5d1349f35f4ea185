/*
 * Sorts each given path into one of three kinds and gathers the results in two lists, one for the
 * queue and one for the playlist. The folder test comes before the name test, so a folder called
 * "x.m3u" is scanned, not read. A path of neither kind goes in as a track unchecked, even if no
 * such file exists.
 */
#include "pathexpansion.h"

#include "folderscan.h"
#include "platform/fsname.h"
#include "playlistfile.h"
#include "tracklist.h"

#include <memory>
#include <sys/stat.h>

bool isPlaylistName(const QString &path)
{
    for (const char *ext : {".m3u", ".m3u8", ".vlc"})
        if (path.endsWith(QLatin1String(ext), Qt::CaseInsensitive))
            return true;
    return false;
}

bool isFolderPath(const QString &path)
{
    struct stat st = {};
    return ::stat(toFileSystemName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

QStringList scanFolder(const QString &folder, FolderListing &listing)
{
    QStringList tracks;
    // Declared outside the try so that the files appended before a throw are still here to sort;
    // null only if its own allocation threw.
    std::unique_ptr<TrackList> found;
    try {
        found = std::make_unique<TrackList>();
        FolderScan scan(listing, *found);
        scan.GetSubFolder(folder);
    } catch (...) {
        // A full list: the files found first stay.
    }
    if (!found)
        return tracks;
    try {
        // An empty scan gives the range 1..0, which the sort returns from at once.
        QuickSortLong(*found, 1, found->count());
        tracks.reserve(found->count());
        for (int32_t k = 1; k <= found->count(); ++k)
            tracks.append(found->read(k));
    } catch (...) {
    }
    return tracks;
}

ExpandedPaths expandPaths(const QStringList &paths, FolderListing &listing)
{
    ExpandedPaths out;
    int playlists = 0;
    auto room = [](const QStringList &list) { return list.size() < TrackList::kCapacity; };
    for (const QString &path : paths) {
        // With the queue full only a playlist still counts, for the playlist.
        if (!room(out.tracks) && !(isPlaylistName(path) && room(out.playlist)))
            continue;
        if (isFolderPath(path)) {
            for (const QString &track : scanFolder(path, listing)) {
                if (!room(out.tracks))
                    break;
                out.tracks.append(track);
            }
        } else if (isPlaylistName(path)) {
            playlistfile::Contents contents;
            try {
                contents = playlistfile::read(path);
            } catch (...) {
                continue; // a playlist that cannot be read adds nothing
            }
            out.hasPlaylist = true;
            // The first playlist read sets the path; a second clears it, and it stays empty after
            // that.
            out.playlistPath = ++playlists == 1 ? path : QString();
            // lines may hold one entry more than count, the empty closing line: "a.mp3", "" has
            // count 1.
            for (int32_t k = 0; k < contents.count && k < int32_t(contents.lines.size()); ++k) {
                const QString &entry = contents.lines[size_t(k)];
                if (room(out.tracks))
                    out.tracks.append(entry);
                if (room(out.playlist))
                    out.playlist.append(entry);
            }
        } else {
            // There is room here: with full tracks, the check at the top lets only playlist names
            // through.
            out.tracks.append(path);
        }
    }
    return out;
}

#pragma once
// The folder scan and the sort of the open-folder command. UI thread only.
#include "platform/folderlisting.h"

#include <cstdint>
#include <QString>
#include <set>

class TrackList;

// One scan of one folder tree into the play queue. Each folder is entered at
// most once, by device and inode, so a symbolic link to a folder already
// scanned (a parent, say) adds nothing and cannot loop. Use a new FolderScan
// for each command.
class FolderScan
{
public:
    FolderScan(FolderListing &listing, TrackList &strQueue);

    // Depth first through strFolderPath and every folder below it, appending
    // to the queue folder + name for each file whose name ends in "mp3" in
    // lower case. Each folder's entries are taken in the order of the paths
    // they give (sortsBefore, a folder's name followed by "/"), so the files
    // come in sorted order and a scan stopped by the full queue has kept the
    // first of the sorted whole. A folder that cannot be listed (see
    // FolderListing::list) contributes nothing. Throws
    // RunError(Subscript) at the first file that finds the queue full: the
    // whole scan ends there and the files found first stay in the queue.
    // Blocks on the file system.
    void GetSubFolder(QString strFolderPath);

private:
    FolderListing &m_listing;
    TrackList &m_queue;
    std::set<FolderListing::Identity> m_visited;
};

// Whether a name is one the scan takes: its last three characters, in lower
// case, are "mp3" (a shorter name is compared whole; no dot is needed).
bool isMp3Name(const QString &name);

// Whether a sorts before b: UTF-16 code unit by code unit as unsigned
// numbers, the shorter first when one begins the other. No locale, no case.
bool sortsBefore(const QString &a, const QString &b);

// Sorts entries lngStartArray..lngEndArray of the list in place, ascending by
// sortsBefore, by swapping entries (no second list). The pivot is the middle
// entry, the half rounded to the even neighbour; entries equal to the pivot
// end on its right. Throws RunError(Subscript) for a range outside 1..9999.
void QuickSortLong(TrackList &lngTargetArray, int32_t lngStartArray, int32_t lngEndArray);

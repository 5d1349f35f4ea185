#include "folderscan.h"

#include "tracklist.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// The platform's path separator.
constexpr QChar kSeparator = u'/';

// (s + e) / 2 to the nearest integer, a half going to the even neighbour.
int32_t middle(int32_t s, int32_t e)
{
    const int64_t sum = int64_t(s) + int64_t(e);
    const int64_t down = (sum >= 0) ? sum / 2 : -((-sum + 1) / 2); // floor
    if (sum == down * 2)
        return int32_t(down);
    return int32_t((down % 2 == 0) ? down : down + 1);
}

// Whether entry a comes before entry b in the order of the paths they give:
// a folder's name counts as followed by the separator, which is what every
// path below it has there. So "a.mp3" comes before the folder "a" ("." is
// below "/") and the folder "a" before "a0.mp3", exactly as the queue's sort
// orders the whole paths.
bool entryBefore(const FolderListing::Entry &a, const FolderListing::Entry &b)
{
    const qsizetype common = std::min(a.name.size(), b.name.size());
    const int c = QStringView(a.name).first(common).compare(QStringView(b.name).first(common),
                                                            Qt::CaseSensitive);
    if (c != 0)
        return c < 0;
    // One name begins the other: what follows it (the separator for a
    // folder, nothing for a file) against the longer name's next unit.
    auto next = [common](const FolderListing::Entry &e) -> int {
        if (e.name.size() > common)
            return e.name.at(common).unicode();
        return e.isFolder ? int(kSeparator.unicode()) : -1;
    };
    // Equal only for the same name.
    return next(a) < next(b);
}

} // namespace

FolderScan::FolderScan(FolderListing &listing, TrackList &strQueue)
    : m_listing(listing), m_queue(strQueue)
{}

void FolderScan::GetSubFolder(QString strFolderPath)
{
    if (!strFolderPath.endsWith(kSeparator))
        strFolderPath += kSeparator;

    FolderListing::Identity identity;
    std::vector<FolderListing::Entry> entries;
    if (!m_listing.list(strFolderPath, identity, entries))
        return;
    if (!m_visited.insert(identity).second)
        return;
    // Walked in the order of the paths, the tree gives its files already
    // sorted, so a scan that the full queue stops has kept the first 9999 of
    // the sorted whole, not those the file system happened to list first.
    std::sort(entries.begin(), entries.end(), entryBefore);

    for (const FolderListing::Entry &entry : entries) {
        if (entry.name == u"." || entry.name == u"..")
            continue;
        if (entry.isFolder)
            GetSubFolder(strFolderPath + entry.name + kSeparator);
        else if (isMp3Name(entry.name))
            m_queue.append(strFolderPath + entry.name);
    }
}

bool isMp3Name(const QString &name)
{
    return name.right(3).toLower() == u"mp3";
}

bool sortsBefore(const QString &a, const QString &b)
{
    // Qt compares case-sensitively by UTF-16 code unit, as unsigned numbers.
    return QStringView(a).compare(QStringView(b), Qt::CaseSensitive) < 0;
}

void QuickSortLong(TrackList &lngTargetArray, int32_t lngStartArray, int32_t lngEndArray)
{
    const int32_t s = lngStartArray;
    const int32_t e = lngEndArray;
    if (s >= e)
        return;
    const int32_t m = middle(s, e);
    std::swap(lngTargetArray.at(s), lngTargetArray.at(m));
    const QString &pivot = lngTargetArray.at(s);
    int32_t last = s;
    for (int32_t i = s + 1; i <= e; ++i) {
        if (sortsBefore(lngTargetArray.at(i), pivot)) {
            ++last;
            std::swap(lngTargetArray.at(last), lngTargetArray.at(i));
        }
    }
    std::swap(lngTargetArray.at(s), lngTargetArray.at(last));
    QuickSortLong(lngTargetArray, s, last - 1);
    QuickSortLong(lngTargetArray, last + 1, e);
}

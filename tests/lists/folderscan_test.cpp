/*
 * Scans folder trees into a track list and sorts such lists, on real temporary trees and on
 * listings held in memory. A scan asks a FolderListing what each folder holds and appends the
 * tracks to a TrackList; once 9999 entries are in, the next track raises a RunError that ends the
 * scan. The real trees show how links, raw names, deep nesting and removed folders are treated,
 * the listings in memory in which order folders are asked for and tracks come out. sortsBefore is
 * the reference for that order and for QuickSortLong, which sorts a range of the list in place.
 */
#include "lists/folderscan.h"
#include "lists/tracklist.h"
#include "platform/fsname.h"
#include "scripted.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <QDir>
#include <random>
#include <set>

namespace {

// The list counts from 1, so the last entry is at count() itself.
QStringList entries(const TrackList &list)
{
    QStringList out;
    for (int32_t i = 1; i <= list.count(); ++i)
        out << list.read(i);
    return out;
}

// Scans a tree and returns the paths found, relative to the tree and sorted,
// so that tests do not depend on the file system's order.
QStringList scanRelative(const TempTree &tree)
{
    PosixFolderListing listing;
    TrackList queue;
    FolderScan(listing, queue).GetSubFolder(tree.path());
    QStringList out;
    // The extra 1 drops the separator after the tree's path, which leaves "sub/a.mp3" and not
    // "/sub/a.mp3".
    for (const QString &p : entries(queue))
        out << p.mid(tree.path().size() + 1);
    out.sort();
    return out;
}

// Only the last three characters decide, and no dot is asked for: "xmp3" and the bare "mp3" are
// taken, "p3" is too short. Case is ignored for the ASCII letters, but full-width letters do not
// count as the same ones.
TEST(FolderScanNames, TakesNamesEndingInMp3AnyCase)
{
    const struct
    {
        const char *name;
        bool taken;
    } cases[] = {
        {"song.mp3", true}, {"song.MP3", true},      {"a.Mp3", true},      {"mp3", true},
        {"xmp3", true},     {"song.mp3.bak", false}, {"p3", false},        {"3", false},
        {"", false},        {"song.mp4", false},     {"song.mp3 ", false}, {"曲.ＭＰ３", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isMp3Name(QString::fromUtf8(c.name)), c.taken) << c.name;
}

TEST(FolderScanTree, FindsEveryMatchingFileBelowTheFolder)
{
    TempTree tree;
    ASSERT_TRUE(tree.isValid());
    tree.file("song.MP3");
    tree.file("a.Mp3");
    tree.file("mp3");
    tree.file("xmp3");
    tree.file("song.mp3.bak");
    tree.file("p3");
    tree.file(".hidden.mp3");
    tree.file("album.mp3/inside.mp3"); // a folder named like a track is entered
    tree.file(".secret/deep/x/y.mp3");
    tree.folder("empty");

    // In the order of the sort in scanRelative: dots come before letters and "a." before "al". The
    // empty folder leaves no trace.
    const QStringList expected = {
        ".hidden.mp3", ".secret/deep/x/y.mp3", "a.Mp3", "album.mp3/inside.mp3", "mp3", "song.MP3",
        "xmp3"};
    EXPECT_EQ(scanRelative(tree), expected);
}

TEST(FolderScanTree, FolderPathWithOrWithoutTrailingSeparatorGivesSinglySeparatedPaths)
{
    TempTree tree;
    tree.file("sub/a.mp3");
    PosixFolderListing listing;
    for (const QString &start : {tree.path(), tree.path() + u'/'}) {
        // A new list for each start, because a scan appends to what the list already holds.
        TrackList queue;
        FolderScan(listing, queue).GetSubFolder(start);
        EXPECT_EQ(entries(queue), QStringList{tree.path() + QStringLiteral("/sub/a.mp3")});
    }
}

TEST(FolderScanTree, SymbolicLinksToFoldersAlreadyScannedAddNothing)
{
    // A link's target is relative to the folder the link is in: ".." in a/b leads to a, and
    // "../../other" to the folder at the top of the tree.
    TempTree tree;
    tree.file("a/one.mp3");
    tree.file("a/b/two.mp3");
    tree.file("other/three.mp3");
    tree.link("..", "a/b/up");            // a parent: would loop for ever
    tree.link("../../other", "a/b/side"); // a folder the scan also reaches directly
    tree.link(".", "self");
    tree.link("a/one.mp3", "linked.mp3"); // a link to a file is a file

    // Four are expected: one.mp3, two.mp3, three.mp3 once, and linked.mp3. The last leads to the
    // same file as a/one.mp3 and still counts, since only folders are recognised as already
    // scanned.
    const QStringList found = scanRelative(tree);
    // "other" is reached once, through whichever path the listing gives first.
    EXPECT_EQ(found.size(), 4) << found.join(u' ').toStdString();
    EXPECT_TRUE(found.contains(QStringLiteral("a/one.mp3")));
    EXPECT_TRUE(found.contains(QStringLiteral("a/b/two.mp3")));
    EXPECT_TRUE(found.contains(QStringLiteral("linked.mp3")));
    EXPECT_EQ(found.filter(QStringLiteral("three.mp3")).size(), 1);
}

TEST(FolderScanTree, NamesThatAreNotUtf8KeepTheirBytes)
{
    TempTree tree;
    // 0x83 can only continue a character in UTF-8, never begin one, and the 0xFF in the folder's
    // name occurs nowhere in UTF-8, so both parts of the path need their bytes preserved.
    const QByteArray raw("\x83\x65\x83\x58\x83\x67.mp3"); // CP932 bytes, not UTF-8
    tree.file("dir\xff/" + raw);
    PosixFolderListing listing;
    TrackList queue;
    FolderScan(listing, queue).GetSubFolder(tree.path());
    ASSERT_EQ(queue.count(), 1);
    // Compared as bytes, after the way back to a file name: a name whose bad bytes had become
    // replacement characters would no longer open the file.
    EXPECT_EQ(toFileSystemName(queue.read(1)), tree.root() + "/dir\xff/" + raw);
}

TEST(FolderScanTree, KernelFileSystemsAreNotEntered)
{
    // A tree with the ways into the kernel's file systems that "/" has:
    // links the scan follows as it follows any link to a folder.
    TempTree tree;
    tree.file("music/a.mp3");
    tree.link("/proc", "proc");
    tree.link("/sys", "sys");
    tree.link("/dev", "dev");
    // Lists as the real one does and notes the folders that could be listed. A folder that was
    // asked for but refused is not noted, so the checks below hold whether the scan or the listing
    // turns it away.
    struct RecordingListing : PosixFolderListing
    {
        QStringList listed;
        bool list(const QString &path, Identity &id, std::vector<Entry> &out) override
        {
            const bool ok = PosixFolderListing::list(path, id, out);
            if (ok)
                listed << path;
            return ok;
        }
    } listing;
    TrackList queue;
    FolderScan(listing, queue).GetSubFolder(tree.path());
    EXPECT_EQ(entries(queue), QStringList{tree.abs(QStringLiteral("music/a.mp3"))});
    for (const QString &p : listing.listed) {
        // The separator at the end matches the link itself, as folders are listed with one, and
        // whatever is below it, but not a name that merely begins with "proc".
        EXPECT_FALSE(p.startsWith(tree.abs(QStringLiteral("proc/")))) << p.toStdString();
        EXPECT_FALSE(p.startsWith(tree.abs(QStringLiteral("sys/")))) << p.toStdString();
    }
}

TEST(FolderScanTree, HundredFoldersDeep)
{
    TempTree tree;
    QByteArray rel;
    for (int i = 0; i < 100; ++i)
        rel += "d/";
    tree.file(rel + "bottom.mp3");
    tree.file("top.mp3");
    // The deep file comes first because "d" sorts before "t".
    EXPECT_EQ(scanRelative(tree), (QStringList{QString::fromUtf8(rel + "bottom.mp3"), "top.mp3"}));
}

// Ten folders of 10,000 files are about ten times what the list holds, and the first folder alone
// has one file too many.
TEST(FolderScanTree, HundredThousandFilesFillTheQueueAndStopTheScan)
{
    TempTree tree;
    ASSERT_TRUE(tree.isValid());
    for (int f = 0; f < 10; ++f)
        for (int i = 0; i < 10000; ++i)
            tree.file(QByteArray("f") + QByteArray::number(f) + "/t" + QByteArray::number(i) +
                      ".mp3");
    PosixFolderListing listing;
    TrackList queue;
    FolderScan scan(listing, queue);
    // Caught by hand because the error's number is checked too. FAIL leaves the test if the scan
    // returns without an error.
    try {
        scan.GetSubFolder(tree.path());
        FAIL() << "a full queue must end the scan";
    } catch (const RunError &e) {
        EXPECT_EQ(e.number(), RunError::Subscript);
    }
    EXPECT_EQ(queue.count(), 9999);
    QStringList found = entries(queue);
    // Shows that the 9999 entries are different files, which the count alone does not.
    found.removeDuplicates();
    EXPECT_EQ(found.size(), 9999);
    // The first of the sorted whole: all of f0 but its last name in that
    // order, t9999.mp3.
    EXPECT_EQ(found.filter(tree.path() + QStringLiteral("/f0/")).size(), 9999);
    EXPECT_FALSE(found.contains(tree.path() + QStringLiteral("/f0/t9999.mp3")));
}

TEST(FolderScanTree, MoreThanTheQueueHoldsKeepsTheFirstOfTheSortedWhole)
{
    // 12 folders of 1,000 files: the queue takes 9 folders and 999 files of
    // the tenth, the first in sorted order whatever order the file system
    // lists them in (tmpfs lists the newest first, ext4 in hash order).
    TempTree tree;
    ASSERT_TRUE(tree.isValid());
    QStringList all;
    for (int d = 0; d < 12; ++d) {
        for (int t = 0; t < 1000; ++t) {
            // Filled up with zeros to equal length, the names sort in the order of their numbers;
            // without that "d10" would still follow "d09", but "t10" would come before "t2".
            const QByteArray rel = "d" + QByteArray::number(d).rightJustified(2, '0') + "/t" +
                                   QByteArray::number(t).rightJustified(3, '0') + ".mp3";
            tree.file(rel);
            all << tree.path() + u'/' + QString::fromLatin1(rel);
        }
    }
    std::sort(all.begin(), all.end(), sortsBefore);
    PosixFolderListing listing;
    TrackList queue;
    EXPECT_THROW(FolderScan(listing, queue).GetSubFolder(tree.path()), RunError);
    ASSERT_EQ(queue.count(), 9999);
    // Sorted first, so that the comparison is about which tracks were kept. The last is number
    // 9999: nine folders make 9000, and the 999th file of d09 is t998.mp3, as the names count from
    // 0.
    QuickSortLong(queue, 1, queue.count());
    EXPECT_EQ(entries(queue), all.mid(0, 9999));
    EXPECT_EQ(queue.read(9999), tree.path() + QStringLiteral("/d09/t998.mp3"));
}

TEST(FolderScanOrder, DepthFirstInSortOrderSkippingDotEntries)
{
    // The folders are keyed by their path with the separator at the end, the form in which the
    // scan asks for them, also when it starts from "/m" without one.
    FakeListing listing;
    using E = FolderListing::Entry;
    listing.folders[QStringLiteral("/m/")] = {E{".", true},   E{"..", true},     E{"z.mp3", false},
                                              E{"sub", true}, E{"a.mp3", false}, E{"gone", true}};
    listing.folders[QStringLiteral("/m/sub/")] = {E{"x.txt", false}, E{"s.mp3", false}};
    // "/m/gone/" is not in the map: it cannot be listed (removed meanwhile).
    TrackList queue;
    FolderScan(listing, queue).GetSubFolder(QStringLiteral("/m"));
    EXPECT_EQ(entries(queue), (QStringList{"/m/a.mp3", "/m/sub/s.mp3", "/m/z.mp3"}));
    // The folder that cannot be listed was asked for in its turn and the scan went on after it;
    // "." and ".." were never asked for.
    EXPECT_EQ(listing.listed, (QStringList{"/m/", "/m/gone/", "/m/sub/"}));
}

TEST(FolderScanOrder, FolderSortsAsItsNameFollowedByTheSeparator)
{
    // "-" (2D) and "." (2E) are below "/" (2F), "0" (30) above it: the files
    // "a-.mp3" and "a.mp3" come before what is in the folder "a", "a0.mp3"
    // after it, as in the sorted paths.
    FakeListing listing;
    using E = FolderListing::Entry;
    // Compared by its bare name, the folder "a" would come before all the others, and a/x.mp3
    // ahead of a-.mp3 and a.mp3.
    listing.folders[QStringLiteral("/m/")] = {E{"a0.mp3", false}, E{"a", true}, E{"a.mp3", false},
                                              E{"a-.mp3", false}, E{"ab", true}};
    listing.folders[QStringLiteral("/m/a/")] = {E{"x.mp3", false}};
    listing.folders[QStringLiteral("/m/ab/")] = {E{"y.mp3", false}};
    TrackList queue;
    FolderScan(listing, queue).GetSubFolder(QStringLiteral("/m/"));
    EXPECT_EQ(entries(queue),
              (QStringList{"/m/a-.mp3", "/m/a.mp3", "/m/a/x.mp3", "/m/a0.mp3", "/m/ab/y.mp3"}));
}

TEST(FolderScanOrder, RandomTreesComeOutSorted)
{
    // Names from units on both sides of the separator, often one the
    // beginning of another, files and folders mixed (the pair's halves are
    // taken one by one too, as names that are not UTF-8 give lone
    // surrogates); the scan's order must be the sort's.
    std::mt19937 rng(7);
    // Eight units, as the last character takes two; picking one unit at a time can give half of
    // it.
    const QString alphabet = QStringLiteral("a.-0B\u3042\U0001F3B5");
    for (int round = 0; round < 50; ++round) {
        FakeListing listing;
        std::vector<QString> folders{QStringLiteral("/r/")};
        // The vector grows while it is walked, hence the index. The limit is checked before each
        // folder, which can add up to seven more. Folders left over when it is reached stay in
        // their parent's listing without one of their own, and the scan meets them as folders that
        // cannot be listed.
        for (size_t f = 0; f < folders.size() && folders.size() < 40; ++f) {
            // A set, as a folder cannot hold the same name twice. A folder may come out named "."
            // or "..", which the scan skips; that does no harm, because its result is compared
            // only with its own sorted copy.
            std::set<QString> names;
            for (int k = int(rng() % 8); k > 0; --k) {
                QString name;
                for (int len = 1 + int(rng() % 3); len > 0; --len)
                    name += alphabet.at(qsizetype(rng() % size_t(alphabet.size())));
                names.insert(name);
            }
            auto &here = listing.folders[folders[f]];
            for (const QString &name : names) {
                const bool folder = rng() % 3 == 0;
                // The ending without a dot is enough for every file to be taken.
                here.push_back(
                    FolderListing::Entry{folder ? name : name + QStringLiteral("mp3"), folder});
                if (folder)
                    folders.push_back(folders[f] + name + u'/');
            }
            // The set gave the names in sorted order, which would hide a scan that does not sort.
            std::shuffle(here.begin(), here.end(), rng);
        }
        TrackList queue;
        FolderScan(listing, queue).GetSubFolder(QStringLiteral("/r"));
        QStringList scanned = entries(queue);
        QStringList sorted = scanned;
        std::sort(sorted.begin(), sorted.end(), sortsBefore);
        ASSERT_EQ(scanned, sorted) << round;
    }
}

TEST(FolderScanOrder, FullQueueStopsEveryLevelAtTheFirstFileThatDoesNotFit)
{
    FakeListing listing;
    using E = FolderListing::Entry;
    listing.folders[QStringLiteral("/m/")] = {E{"later", true}, E{"sub", true},
                                              E{"subafter.mp3", false}};
    listing.folders[QStringLiteral("/m/sub/")] = {E{"3.mp3", false}, E{"1.mp3", false},
                                                  E{"2.mp3", false}};
    listing.folders[QStringLiteral("/m/later/")] = {E{"0.mp3", false}};
    TrackList queue;
    // Leaves room for three: later/0.mp3 goes to 9997, sub/1.mp3 to 9998 and sub/2.mp3 to 9999.
    // sub/3.mp3 raises the error, which must also end the scan of "/m/", so that subafter.mp3 is
    // not tried.
    queue.setCount(9996);
    EXPECT_THROW(FolderScan(listing, queue).GetSubFolder(QStringLiteral("/m/")), RunError);
    EXPECT_EQ(queue.count(), 9999);
    EXPECT_EQ(queue.read(9997), QStringLiteral("/m/later/0.mp3"));
    EXPECT_EQ(queue.read(9999), QStringLiteral("/m/sub/2.mp3"));
    EXPECT_EQ(listing.listed, (QStringList{"/m/", "/m/later/", "/m/sub/"}));
}

TEST(FolderScanTree, FolderRemovedDuringTheScanContributesNothing)
{
    TempTree tree;
    tree.file("a/1.mp3");
    tree.file("b/2.mp3");
    tree.file("c/3.mp3");
    // Removes every other top-level folder as soon as the root has been listed.
    struct RemovingListing : PosixFolderListing
    {
        TempTree *tree = nullptr;
        QString victim;
        bool list(const QString &path, Identity &id, std::vector<Entry> &out) override
        {
            const bool ok = PosixFolderListing::list(path, id, out);
            // True only in the first call, which lists the root. The loop runs to the end of the
            // entries, so the victim is the last folder listed, and that one alone is removed. Its
            // name is already in the result, so the scan still tries to enter it.
            if (victim.isEmpty()) {
                for (const Entry &e : out)
                    if (e.isFolder && e.name != u"." && e.name != u"..")
                        victim = e.name;
                std::filesystem::remove_all((tree->root() + '/' + victim.toUtf8()).toStdString());
            }
            return ok;
        }
    } listing;
    listing.tree = &tree;
    TrackList queue;
    FolderScan(listing, queue).GetSubFolder(tree.path());
    EXPECT_EQ(queue.count(), 2);
    // The separators on both sides match the victim as a whole folder name, not as a letter
    // somewhere in the temporary path.
    for (const QString &p : entries(queue))
        EXPECT_FALSE(p.contains(u'/' + listing.victim + u'/')) << p.toStdString();
}

TEST(QuickSortLong, OrdersByUtf16CodeUnits)
{
    const struct
    {
        const char *label;
        QStringList input;
        QStringList sorted;
    } cases[] = {
        {"upper before lower", {"C:/M/a.mp3", "C:/M/B.mp3"}, {"C:/M/B.mp3", "C:/M/a.mp3"}},
        {"dot before separator", {"C:/M/A/x.mp3", "C:/M/A.mp3"}, {"C:/M/A.mp3", "C:/M/A/x.mp3"}},
        {"subfolder between its parent's files",
         {"C:/M/c.mp3", "C:/M/b/c.mp3", "C:/M/a.mp3"},
         {"C:/M/a.mp3", "C:/M/b/c.mp3", "C:/M/c.mp3"}},
        {"prefix first", {"ab", "a", "abc", ""}, {"", "a", "ab", "abc"}},
        {"numbers not natural", {"10", "9", "1"}, {"1", "10", "9"}},
        // Code units, not code points: a surrogate (U+D800..) sorts below U+FFxx.
        {"surrogates below the top of the BMP",
         {QStringLiteral("\uFF5E"), QStringLiteral("\U0001F3B5"), QStringLiteral("\u3042")},
         {QStringLiteral("\u3042"), QStringLiteral("\U0001F3B5"), QStringLiteral("\uFF5E")}},
        {"duplicates kept", {"b", "a", "b", "a"}, {"a", "a", "b", "b"}},
        {"one entry", {"x"}, {"x"}},
    };
    for (const auto &c : cases) {
        TrackList list;
        for (const QString &s : c.input)
            list.append(s);
        QuickSortLong(list, 1, list.count());
        EXPECT_EQ(entries(list), c.sorted) << c.label;
    }
}

TEST(QuickSortLong, SortsOnlyTheGivenRangeInPlace)
{
    TrackList list;
    for (auto s : {"z", "d", "c", "b", "a", "y"})
        list.append(QString::fromLatin1(s));
    const QChar *before = list.read(1).constData();
    // Entries 2 to 5, both ends included; "z" and "y" are outside and must stay, though they are
    // out of order.
    QuickSortLong(list, 2, 5);
    EXPECT_EQ(entries(list), (QStringList{"z", "a", "b", "c", "d", "y"}));
    QuickSortLong(list, 4, 4); // start not below end: nothing to do
    QuickSortLong(list, 5, 2);
    EXPECT_EQ(entries(list), (QStringList{"z", "a", "b", "c", "d", "y"}));
    EXPECT_EQ(list.read(1).constData(), before); // entries moved, never copied
}

TEST(QuickSortLong, MatchesStdSortOnRandomPaths)
{
    std::mt19937 rng(2);
    // Holds the separator, characters just below and above it, both cases, and units below, within
    // and above the surrogates, where orders by code unit and by code point differ.
    const QString alphabet = QStringLiteral("aAbB/._-0曲ｱ\U0001F3B5");
    for (int round = 0; round < 20; ++round) {
        TrackList list;
        std::vector<QString> expected;
        const int n = 1 + int(rng() % 2000);
        for (int i = 0; i < n; ++i) {
            QString s;
            // From 0 to 11 units, so empty strings and duplicates can occur. Equal strings look
            // the same, so it does not matter in which order either sort leaves them.
            for (int k = int(rng() % 12); k > 0; --k)
                s += alphabet.at(qsizetype(rng() % size_t(alphabet.size())));
            list.append(s);
            expected.push_back(s);
        }
        std::sort(expected.begin(), expected.end(), sortsBefore);
        QuickSortLong(list, 1, n);
        ASSERT_EQ(entries(list), QStringList(expected.begin(), expected.end())) << round;
    }
}

TEST(QuickSortLong, RangeOutsideTheListIsTheSubscriptError)
{
    TrackList list;
    list.append(QStringLiteral("a"));
    // The first range begins before entry 1, the second ends one beyond the 9999 a list can hold.
    EXPECT_THROW(QuickSortLong(list, 0, 3), RunError);
    EXPECT_THROW(QuickSortLong(list, 9990, 10000), RunError);
}

} // namespace

/*
 * Checks a list whose entries run from 1 to 9999 whatever its count says, and the store that holds
 * two such lists. The count is a number of its own: appending writes just above it and raises it,
 * lowering it leaves the texts alone, and clearing empties the entries it covers. Several checks
 * therefore look above the count as well as below it. The last two tests cover the fixed address
 * of an entry and copying from one list to another.
 */
#include "lists/tracklist.h"
#include "platform/runerror.h"

#include <gtest/gtest.h>

TEST(TrackList, StartsEmptyWithAllEntries)
{
    TrackList list;
    EXPECT_EQ(list.count(), 0);
    EXPECT_TRUE(list.read(1).isEmpty());
    EXPECT_TRUE(list.read(9999).isEmpty());
}

TEST(TrackList, SubscriptErrorOutsideOneTo9999)
{
    TrackList list;
    // 0 and 10000 lie just outside the two ends; the extremes of the type catch index arithmetic
    // done before the range check, as INT32_MIN - 1 would overflow.
    for (int32_t i : {0, -1, 10000, INT32_MIN, INT32_MAX}) {
        EXPECT_THROW(list.read(i), RunError) << i;
        EXPECT_THROW(list.write(i, QStringLiteral("x")), RunError) << i;
    }
}

TEST(TrackList, AppendStopsAtCapacity)
{
    TrackList list;
    // Raises the count without writing 9998 entries, so the next append lands on 9999, the last
    // entry there is.
    list.setCount(9998);
    list.append(QStringLiteral("last"));
    EXPECT_EQ(list.count(), 9999);
    EXPECT_EQ(list.read(9999), QStringLiteral("last"));
    try {
        list.append(QStringLiteral("over"));
        FAIL() << "append on a full list must fail";
    } catch (const RunError &e) {
        EXPECT_EQ(e.number(), RunError::Subscript);
    }
    EXPECT_EQ(list.count(), 9999);
    EXPECT_EQ(list.read(9999), QStringLiteral("last"));
}

TEST(TrackList, ClearEmptiesOnlyCountedEntries)
{
    TrackList list;
    for (auto s : {"a", "b", "c"})
        list.append(QString::fromLatin1(s));
    // Entry 3 now lies above the count, so clear empties entries 1 and 2 and leaves "c" in place.
    list.setCount(2);
    list.clear();
    EXPECT_EQ(list.count(), 0);
    EXPECT_TRUE(list.read(1).isEmpty());
    EXPECT_TRUE(list.read(2).isEmpty());
    EXPECT_EQ(list.read(3), QStringLiteral("c"));
}

TEST(TrackLists, StartsWithNothingChosen)
{
    const TrackLists store;
    EXPECT_EQ(store.lngQueueCount(), 0);
    EXPECT_EQ(store.lngPlaylistCount(), 0);
    EXPECT_EQ(store.lngQueueIndex, 0);
    EXPECT_TRUE(store.strPlaylistPath.isEmpty());
    EXPECT_TRUE(store.strCurrentFile.isEmpty());
    for (int32_t i : {1, 5000, 9999}) {
        EXPECT_TRUE(store.strQueue.read(i).isEmpty());
        EXPECT_TRUE(store.strPlaylist.read(i).isEmpty());
    }
}

TEST(TrackList, EntriesStayInPlaceThroughEveryOperation)
{
    // An entry reached for writing (at) stays where it is: the quick sort and
    // the player hold such references while the list changes.
    TrackList list;
    const QString *first = &list.at(1);
    const QString *last = &list.at(9999);
    for (int i = 0; i < 9999; ++i)
        list.append(QStringLiteral("x"));
    list.clear();
    TrackList other;
    other.append(QStringLiteral("y"));
    list.assignFrom(other);
    EXPECT_EQ(&list.read(1), first);
    EXPECT_EQ(&list.read(9999), last);
    EXPECT_EQ(list.read(1), QStringLiteral("y"));
    EXPECT_EQ(list.count(), 1);
}

TEST(TrackList, AssignFromCopiesWrittenAndUnwrittenEntries)
{
    // Entries far apart (another block each) and ones never written: the copy
    // reads exactly as the source, whatever the target held before.
    TrackList source;
    source.write(1, QStringLiteral("one"));
    source.write(300, QStringLiteral("three hundred"));
    source.setCount(300);
    TrackList target;
    target.write(2, QStringLiteral("old two"));
    target.write(9999, QStringLiteral("old last"));
    target.setCount(9999);
    target.assignFrom(source);
    EXPECT_EQ(target.count(), 300);
    // Entries 2 and 9999 held text in the target alone and must read empty after the copy.
    for (int32_t i : {1, 2, 255, 256, 257, 300, 301, 5000, 9999})
        EXPECT_EQ(target.read(i), source.read(i)) << i;
    // Copying a list onto itself must not empty it first.
    target.assignFrom(target);
    EXPECT_EQ(target.read(300), QStringLiteral("three hundred"));
    EXPECT_EQ(target.count(), 300);
}

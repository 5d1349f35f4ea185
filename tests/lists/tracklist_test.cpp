#include "lists/tracklist.h"
#include "platform/vberror.h"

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
    for (int32_t i : {0, -1, 10000, INT32_MIN, INT32_MAX}) {
        EXPECT_THROW(list.read(i), VbError) << i;
        EXPECT_THROW(list.write(i, QStringLiteral("x")), VbError) << i;
    }
}

TEST(TrackList, AppendStopsAtCapacity)
{
    TrackList list;
    list.setCount(9998);
    list.append(QStringLiteral("last"));
    EXPECT_EQ(list.count(), 9999);
    EXPECT_EQ(list.read(9999), QStringLiteral("last"));
    try {
        list.append(QStringLiteral("over"));
        FAIL() << "append on a full list must fail";
    } catch (const VbError &e) {
        EXPECT_EQ(e.number(), VbError::Subscript);
    }
    EXPECT_EQ(list.count(), 9999);
    EXPECT_EQ(list.read(9999), QStringLiteral("last"));
}

TEST(TrackList, ClearEmptiesOnlyCountedEntries)
{
    TrackList list;
    for (auto s : {"a", "b", "c"})
        list.append(QString::fromLatin1(s));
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
    TrackList list;
    const QString *first = &list.read(1);
    const QString *last = &list.read(9999);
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

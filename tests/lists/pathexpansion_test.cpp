// Paths from outside the menus expanded as the menu commands expand them.
#include "lists/pathexpansion.h"
#include "lists/tracklist.h"
#include "platform/folderlisting.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Makes a fresh tree for each test: a folder with three tracks and a text file, and two playlists
// whose entries lie under the same root. The tables name files relative to that root: expand()
// puts the root in front before the call, and under() takes it off the results, so no expected
// value has to hold the temporary path.
class PathExpansionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root = dir.path();
        for (const char *name : {"/F/b.mp3", "/F/A.mp3", "/F/sub/c.mp3", "/F/notes.txt"})
            touch(root + QLatin1String(name));
        writePlaylist("/one.m3u", {"/x.mp3", "/y.mp3"});
        writePlaylist("/two.m3u", {"/z.mp3"});
    }
    static void touch(const QString &path)
    {
        // Opening a file for writing makes no folders, so "/F/sub" has to exist before c.mp3 can
        // be created in it.
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    void writePlaylist(const char *name, const QStringList &entries)
    {
        QFile f(root + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        for (const QString &e : entries)
            f.write((root + e + "\r\n").toUtf8());
        // The closing empty line is no track: /one.m3u is expected to give two tracks, not three.
        f.write("\r\n");
    }
    QStringList under(const QStringList &paths) const
    {
        QStringList out;
        // A path outside the root stays whole, so a wrong one shows up in the comparison instead
        // of being trimmed until it looks right. An empty path stays empty.
        for (const QString &p : paths)
            out << (p.startsWith(root) ? p.mid(root.size()) : p);
        return out;
    }
    ExpandedPaths expand(const QStringList &relative)
    {
        QStringList paths;
        for (const QString &p : relative)
            paths << (p.startsWith('/') ? root + p : p);
        return expandPaths(paths, listing);
    }

    QTemporaryDir dir;
    QString root;
    PosixFolderListing listing;
};

TEST_F(PathExpansionTest, EachKindInItsPlaceInTheOrderGiven)
{
    const struct
    {
        const char *what;
        QStringList paths;
        QStringList tracks;
        QStringList playlist; // empty: no playlist read
        QString playlistPath;
    } cases[] = {
        {"a file, also one that does not exist", {"/missing.mp3"}, {"/missing.mp3"}, {}, {}},
        {"a folder: its tree sorted, as the open-folder command",
         {"/F"},
         {"/F/A.mp3", "/F/b.mp3", "/F/sub/c.mp3"},
         {},
         {}},
        {"files, a folder and a playlist in their places",
         {"/z.mp3", "/F/sub", "/one.m3u", "/a.mp3"},
         {"/z.mp3", "/F/sub/c.mp3", "/x.mp3", "/y.mp3", "/a.mp3"},
         {"/x.mp3", "/y.mp3"},
         "/one.m3u"},
        {"two playlists: the playlist holds both, no one file is remembered",
         {"/one.m3u", "/two.m3u"},
         {"/x.mp3", "/y.mp3", "/z.mp3"},
         {"/x.mp3", "/y.mp3", "/z.mp3"},
         {}},
        {"a playlist that cannot be read adds nothing",
         {"/gone.m3u", "/a.mp3"},
         {"/a.mp3"},
         {},
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const ExpandedPaths got = expand(c.paths);
        EXPECT_EQ(under(got.tracks), c.tracks);
        EXPECT_EQ(got.hasPlaylist, !c.playlist.isEmpty());
        EXPECT_EQ(under(got.playlist), c.playlist);
        // The single path is wrapped in a list so that it can go through under(). With two
        // playlists it is empty and has to match the empty expected path.
        EXPECT_EQ(under({got.playlistPath}), QStringList{c.playlistPath});
    }
}

TEST_F(PathExpansionTest, AtMostAQueueFull)
{
    QStringList paths;
    // This makes 10004 paths, "/m/0.mp3" to "/m/10003.mp3", for a queue of 9999: the last one kept
    // is "/m/9998.mp3" and five are dropped.
    for (int i = 0; i < TrackList::kCapacity + 5; ++i)
        paths << QStringLiteral("/m/%1.mp3").arg(i);
    paths << root + "/one.m3u";
    const ExpandedPaths got = expandPaths(paths, listing);
    // last() needs a list that is not empty, so a wrong size ends the test here.
    ASSERT_EQ(got.tracks.size(), TrackList::kCapacity);
    EXPECT_EQ(got.tracks.last(), QStringLiteral("/m/9998.mp3"));
    // The queue is full, but a playlist after it still fills the playlist.
    EXPECT_EQ(under(got.playlist), (QStringList{"/x.mp3", "/y.mp3"}));
}

TEST(PathKinds, PlaylistAndFolderNames)
{
    // The names the desktop's M3U playlist type has.
    for (const char *name : {"/m/a.M3U", "/m/a.m3u8", "/m/a.M3u8", "/m/a.vlc"})
        EXPECT_TRUE(isPlaylistName(QString::fromLatin1(name))) << name;
    // What follows the last dot decides: "a.m3u.mp3" is a track, and "m3u" without a dot is a
    // plain name.
    for (const char *name : {"/m/a.mp3", "/m/a.m3u.mp3", "/m/m3u", "/m/a.m3u9"})
        EXPECT_FALSE(isPlaylistName(QString::fromLatin1(name))) << name;
    EXPECT_TRUE(isFolderPath(QDir::tempPath()));
    EXPECT_FALSE(isFolderPath(QStringLiteral("/no/such/folder")));
}

} // namespace

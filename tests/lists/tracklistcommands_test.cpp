/*
 * Drives the track-list menu commands from the outside: each test sets up the lists and the
 * scripted answers of the dialog or folder browser, runs a command, then compares the lists, the
 * queue index, the message texts and the calls the player logged. The fixtures build on one
 * another: the base one holds the store and the scripted parts, one adds an old queue and a chosen
 * folder, another a temporary tree for real playlist files. Lists keep their texts above the
 * count, so many checks read past it to see what a command left behind.
 */
#include "lists/busyindicator.h"
#include "lists/tracklist.h"
#include "lists/tracklistcommands.h"
#include "platform/fsname.h"
#include "scripted.h"

#include <gtest/gtest.h>
#include <QDir>

using namespace tracklisttexts;

namespace {

// Both ends are included, and the count is not consulted, so a caller can look at what lies above
// it. With a count of 0 passed as the upper end the loop does not run and the result is empty.
QStringList entries(const TrackList &list, int32_t from, int32_t to)
{
    QStringList out;
    for (int32_t i = from; i <= to; ++i)
        out << list.read(i);
    return out;
}

// Clearing empties just the entries the old count covered. Text written above that count survives
// a fill that does not reach it, which matters to tests that fill the same list again and again.
void fill(TrackList &list, const QStringList &items)
{
    list.clear();
    for (const QString &s : items)
        list.append(s);
}

// The commands object is built from the six members before it, so it has to stay declared after
// them. GoogleTest makes a new fixture for each test, so lists, answers and logs do not carry over
// from one test to the next, though they do between the cases of a loop inside one test.
class Commands : public testing::Test
{
protected:
    Commands()
    {
        // As start-up leaves the dialog.
        dialog.CancelError = true;
        dialog.DefaultExt = kMp3DefaultExt;
        dialog.Filter = kMp3Filter;
    }

    // The MP3 and playlist commands share one dialog. A playlist command sets its own extension
    // and filter for the time it is shown, and has to put these back on every way out, cancelling
    // and failing included.
    void expectMp3Settings() const
    {
        EXPECT_EQ(dialog.DefaultExt, kMp3DefaultExt);
        EXPECT_EQ(dialog.Filter, kMp3Filter);
    }

    TrackLists store;
    ScriptedDialog dialog;
    RecordingMsgBox msgBox;
    ScriptedPlayer player;
    FakeListing listing;
    ScriptedBrowser browser;
    TrackListCommands commands{store, dialog, msgBox, player, listing, browser};
};

// --- open file -------------------------------------------------------------

TEST_F(Commands, OpenFileMakesAQueueOfOneAndPlaysIt)
{
    // Five entries with the index on 4: opening a file must replace entry 1, drop the count to 1
    // and move the index to 1, while entries 2 to 5 keep their old texts above the count.
    fill(store.strQueue, {"q1", "q2", "q3", "q4", "q5"});
    store.lngQueueIndex = 4;
    dialog.answers = {QStringLiteral("/m/new.mp3")};
    // The load hands back another form of the name; the queue takes the
    // dialog's own text.
    player.rewriteName = [](QString &name) { name = QStringLiteral("rewritten"); };

    commands.menu_open_Click();

    EXPECT_EQ(player.log(), (QStringList{"open /m/new.mp3", "command 0"}));
    EXPECT_EQ(store.lngQueueCount(), 1);
    EXPECT_EQ(store.lngQueueIndex, 1);
    EXPECT_EQ(entries(store.strQueue, 1, 5), (QStringList{"/m/new.mp3", "q2", "q3", "q4", "q5"}));
    EXPECT_TRUE(msgBox.texts.isEmpty());
    EXPECT_FALSE(dialog.shown.at(0).save);
}

// The queue may be touched only after the load has succeeded. A cancelled dialog reaches neither
// the player nor the message box; a refused file is tried once, gets a message, and no play
// command follows.
TEST_F(Commands, OpenFileThatFailsOrIsCancelledLeavesTheQueue)
{
    const struct
    {
        const char *label;
        std::optional<QString> answer;
        bool loads;
        QStringList calls;
        QStringList messages;
    } cases[] = {
        {"cancelled", std::nullopt, true, {}, {}},
        {"refused by the decoder",
         QStringLiteral("/bad.mp3"),
         false,
         {"open /bad.mp3"},
         {kOpenFailed}},
    };
    for (const auto &c : cases) {
        TrackLists s;
        fill(s.strQueue, {"a", "b"});
        s.lngQueueIndex = 2;
        ScriptedDialog d;
        d.CancelError = true; // as start-up leaves it
        d.answers = {c.answer};
        RecordingMsgBox m;
        ScriptedPlayer p;
        p.loadResult = c.loads;
        // Each case has its own store, dialog, message box and player, so the logs start empty and
        // can be compared whole.
        TrackListCommands(s, d, m, p, listing, browser).menu_open_Click();
        EXPECT_EQ(p.log(), c.calls) << c.label;
        EXPECT_EQ(m.texts, c.messages) << c.label;
        EXPECT_EQ(s.lngQueueCount(), 2) << c.label;
        EXPECT_EQ(s.lngQueueIndex, 2) << c.label;
        EXPECT_EQ(entries(s.strQueue, 1, 2), (QStringList{"a", "b"})) << c.label;
    }
}

// By the time the play command throws, the queue has already been replaced. The error is swallowed
// and the queue of one stays; nothing is rolled back.
TEST_F(Commands, OpenFileTrapsAnErrorOfThePlayCommand)
{
    dialog.answers = {QStringLiteral("/x.mp3")};
    player.onCommand = [](int16_t) { throw RunError(RunError::FileIo, "play failed"); };
    EXPECT_NO_THROW(commands.menu_open_Click());
    EXPECT_EQ(store.lngQueueCount(), 1);
}

// --- open folder -------------------------------------------------------------

class OpenFolder : public Commands
{
protected:
    using E = FolderListing::Entry;
    // The browser's answer has no trailing separator, while the listings below are keyed "/m/":
    // the scan has to add it before it asks for the folder. The old queue of three with index 2
    // lets a test tell an untouched queue from a replaced one.
    void SetUp() override
    {
        fill(store.strQueue, {"old1", "old2", "old3"});
        store.lngQueueIndex = 2;
        browser.answer = QStringLiteral("/m");
    }
};

TEST_F(OpenFolder, SortsWhatTheScanFoundAndPlaysEntryOne)
{
    // Listed out of order on purpose. Sorted by full path, "/m/b/c.mp3" falls between "/m/a.mp3"
    // and "/m/c.mp3", so the scan order alone would give the wrong entry 1.
    listing.folders[QStringLiteral("/m/")] = {E{"c.mp3", false}, E{"b", true}, E{"a.mp3", false}};
    listing.folders[QStringLiteral("/m/b/")] = {E{"c.mp3", false}};
    // The player's log holds the name as it was passed in, and the queue holds it with the "!",
    // which shows that the load was given the entry itself and not a copy.
    player.rewriteName = [](QString &name) { name += QStringLiteral("!"); };

    commands.menu_openfolder_Click();

    EXPECT_EQ(browser.titles, QStringList{kBrowseTitle});
    EXPECT_EQ(store.lngQueueCount(), 3);
    EXPECT_EQ(store.lngQueueIndex, 1);
    // Entry 1 itself went to the load, and took back the name it returned.
    EXPECT_EQ(entries(store.strQueue, 1, 3), (QStringList{"/m/a.mp3!", "/m/b/c.mp3", "/m/c.mp3"}));
    EXPECT_EQ(player.log(), (QStringList{"open /m/a.mp3", "command 0"}));
}

TEST_F(OpenFolder, FewerFilesThanBeforeLeaveEmptyEntriesUpToTheOldCount)
{
    listing.folders[QStringLiteral("/m/")] = {E{"only.mp3", false}};
    // Entry 4 lies above the old count of 3. One track is found, so entry 1 is replaced, entries 2
    // and 3 are emptied because the old count covered them, and entry 4 is not reached.
    store.strQueue.write(4, QStringLiteral("above"));
    commands.menu_openfolder_Click();
    EXPECT_EQ(store.lngQueueCount(), 1);
    EXPECT_EQ(entries(store.strQueue, 1, 4), (QStringList{"/m/only.mp3", "", "", "above"}));
    EXPECT_EQ(player.log(), (QStringList{"open /m/only.mp3", "command 0"}));
}

TEST_F(OpenFolder, NothingChosenOrNothingFoundChangesNothing)
{
    const struct
    {
        const char *label;
        QString answer;
        bool browserFails;
        bool listable;
    } cases[] = {
        {"cancelled", QString(), false, true},
        {"browser failed", QStringLiteral("/m"), true, true},
        {"no matching file", QStringLiteral("/m"), false, true},
        {"folder cannot be listed", QStringLiteral("/nowhere"), false, false},
    };
    // In all four cases the scan yields no track: nothing was chosen, the browser failed, the
    // folder holds just a picture, or "/nowhere" is not in the map and its listing returns false.
    // Count, index and texts must stay, the player must not be called, and no message appears.
    for (const auto &c : cases) {
        TrackLists s;
        fill(s.strQueue, {"old1", "old2", "old3"});
        s.lngQueueIndex = 2;
        ScriptedBrowser b;
        b.answer = c.answer;
        b.fail = c.browserFails;
        FakeListing l;
        l.folders[QStringLiteral("/m/")] = {E{"cover.jpg", false}};
        ScriptedPlayer p;
        TrackListCommands(s, dialog, msgBox, p, l, b).menu_openfolder_Click();
        EXPECT_EQ(s.lngQueueCount(), 3) << c.label;
        EXPECT_EQ(s.lngQueueIndex, 2) << c.label;
        EXPECT_EQ(entries(s.strQueue, 1, 3), (QStringList{"old1", "old2", "old3"})) << c.label;
        EXPECT_TRUE(p.calls.empty()) << c.label;
    }
    EXPECT_TRUE(msgBox.texts.isEmpty());
}

// Entry 1 still holds "old1" although the count is 0. Whether to play must therefore be decided by
// what the scan found, not by whether entry 1 has text.
TEST_F(OpenFolder, StalePathAboveAnEmptyQueueIsNotPlayed)
{
    // A zero-byte playlist left the queue empty but entry 1 as it was.
    store.setLngQueueCount(0);
    listing.folders[QStringLiteral("/m/")] = {E{"cover.jpg", false}};
    commands.menu_openfolder_Click();
    EXPECT_TRUE(player.calls.empty());
    EXPECT_EQ(store.lngQueueCount(), 0);
    EXPECT_EQ(store.lngQueueIndex, 2);
    EXPECT_EQ(store.strQueue.read(1), QStringLiteral("old1"));
}

TEST_F(OpenFolder, ChosenPathEndsAtItsFirstNul)
{
    // Five NUL characters follow the path. If they were kept, the folder asked for would not match
    // the key "/m/" and nothing would be found.
    browser.answer = QStringLiteral("/m") + QString(5, QChar(u'\0'));
    listing.folders[QStringLiteral("/m/")] = {E{"a.mp3", false}};
    commands.menu_openfolder_Click();
    EXPECT_EQ(store.strQueue.read(1), QStringLiteral("/m/a.mp3"));
}

TEST_F(OpenFolder, FullQueueKeepsTheFirst9999AndStillPlays)
{
    std::vector<E> many;
    // The numbers are padded to five digits so that text order equals number order. Counting
    // starts at 0, so entry 1 is t00000 and entry 9999 is t09998; the 51 names from t09999 on do
    // not fit and are dropped without stopping the command.
    for (int i = 0; i < 10050; ++i)
        many.push_back(E{QStringLiteral("t%1.mp3").arg(i, 5, 10, QChar(u'0')), false});
    listing.folders[QStringLiteral("/m/")] = many;
    commands.menu_openfolder_Click();
    EXPECT_EQ(store.lngQueueCount(), 9999);
    EXPECT_EQ(store.strQueue.read(1), QStringLiteral("/m/t00000.mp3"));
    EXPECT_EQ(store.strQueue.read(9999), QStringLiteral("/m/t09998.mp3"));
    EXPECT_EQ(player.log(), (QStringList{"open /m/t00000.mp3", "command 0"}));
}

// Unlike opening a single file, a failed load here does not hold back the play command: both calls
// are in the log, the index is already 1, and the error thrown by the second one does not leave
// the command.
TEST_F(OpenFolder, ErrorsOfTheLoadAndPlayStepsAreIgnored)
{
    listing.folders[QStringLiteral("/m/")] = {E{"a.mp3", false}};
    player.loadResult = false;
    player.onCommand = [](int16_t) { throw RunError(RunError::FileIo, "play failed"); };
    EXPECT_NO_THROW(commands.menu_openfolder_Click());
    EXPECT_EQ(store.lngQueueIndex, 1);
    EXPECT_EQ(player.log(), (QStringList{"open /m/a.mp3", "command 0"}));
}

TEST_F(OpenFolder, RealTreeThroughTheRealListing)
{
    // Runs the scan over the real file system. The extension matches in either case, so "a.MP3" is
    // taken, and "notes.txt" is passed over.
    TempTree tree;
    tree.file("b/2.mp3");
    tree.file("a.MP3");
    tree.file("b/notes.txt");
    PosixFolderListing real;
    browser.answer = tree.path();
    TrackListCommands(store, dialog, msgBox, player, real, browser).menu_openfolder_Click();
    EXPECT_EQ(entries(store.strQueue, 1, store.lngQueueCount()),
              (QStringList{tree.abs("a.MP3"), tree.abs("b/2.mp3")}));
}

TEST_F(OpenFolder, RealTreeSortsByCodeUnitsAndEntersEachFolderOnce)
{
    TempTree tree;
    ASSERT_TRUE(tree.isValid());
    // A name counts as a track when it ends in "mp3", with or without a dot: "mp3" and "xmp3" are
    // taken, "p3" and "song.mp3.bak" are not. "album.mp3" is a folder, so it is entered and not
    // queued itself.
    for (const char *name : {"M/c.mp3", "M/a.mp3", "M/B.mp3", "M/A.mp3", "M/A/x.mp3", "M/b/c.mp3",
                             "M/mp3", "M/xmp3", "M/album.mp3/in.mp3", "M/song.mp3.bak", "M/p3"})
        tree.file(name);
    tree.link("..", "M/b/up"); // back to M: entered once only
    PosixFolderListing real;
    browser.answer = tree.abs("M");
    TrackListCommands(store, dialog, msgBox, player, real, browser).menu_openfolder_Click();

    // Upper case before lower; "." below the separator; a subfolder's tracks
    // between its parent's.
    QStringList expected;
    // The order of plain code units: "A.mp3" comes before "A/x.mp3" since "." is 0x2E and "/" is
    // 0x2F, and "B.mp3" comes before "a.mp3" since capitals have the lower codes. Going through
    // the link again would add paths such as "M/b/up/a.mp3".
    for (const char *name : {"A.mp3", "A/x.mp3", "B.mp3", "a.mp3", "album.mp3/in.mp3", "b/c.mp3",
                             "c.mp3", "mp3", "xmp3"})
        expected << tree.abs(QStringLiteral("M/") + QLatin1String(name));
    EXPECT_EQ(entries(store.strQueue, 1, store.lngQueueCount()), expected);
    EXPECT_EQ(player.log(), (QStringList{"open " + expected[0], "command 0"}));
}

// --- busy indicator of a long scan ------------------------------------------

// Writes what it is asked into a log shared with the player, so the order of
// the indicator and the load can be checked.
class ScriptedBusy : public BusyIndicator
{
public:
    // Keeps a reference, so the log has to outlive the indicator.
    explicit ScriptedBusy(QStringList &log) : m_log(log) {}
    bool failBegin = false;
    void begin() override
    {
        // Logged before the throw, so a begin that fails still leaves "busy" in the log, and a
        // test can see that it was tried once and that no "idle" followed.
        m_log << QStringLiteral("busy");
        if (failBegin)
            throw RunError(RunError::FileIo, "no cursor");
    }
    void end() override { m_log << QStringLiteral("idle"); }

private:
    QStringList &m_log;
};

// Passes a listing through and lets the clock jump while a folder is listed.
class SlowListing : public FolderListing
{
public:
    SlowListing(FolderListing &inner, int64_t &now, int64_t msPerFolder)
        : m_inner(inner), m_now(now), m_msPerFolder(msPerFolder)
    {}
    bool list(const QString &path, Identity &identity, std::vector<Entry> &entries) override
    {
        // The clock moves before the entries are handed over, so the folder's whole time has
        // passed when the scan gets control back. A listing of a single folder can thus use up the
        // waiting time by itself.
        m_now += m_msPerFolder;
        return m_inner.list(path, identity, entries);
    }

private:
    FolderListing &m_inner;
    int64_t &m_now;
    int64_t m_msPerFolder;
};

// The indicator appears once the scan has taken kBusyAfterMs and must be gone before the player is
// called. Nested has three folders, Flat and NoTrack one each, so the time a case takes is its
// number of folders times msPerFolder.
TEST_F(OpenFolder, LongScanShowsTheBusyIndicatorUntilTheSortHasEnded)
{
    enum Tree
    {
        Nested,
        Flat,
        NoTrack
    };
    FakeListing trees[3];
    trees[Nested].folders[QStringLiteral("/m/")] = {E{"c.mp3", false}, E{"b", true}, E{"a", true}};
    trees[Nested].folders[QStringLiteral("/m/a/")] = {E{"1.mp3", false}};
    trees[Nested].folders[QStringLiteral("/m/b/")] = {E{"2.mp3", false}};
    trees[Flat].folders[QStringLiteral("/m/")] = {E{"c.mp3", false}, E{"a.mp3", false},
                                                  E{"b.mp3", false}};
    trees[NoTrack].folders[QStringLiteral("/m/")] = {E{"cover.jpg", false}};
    const int64_t threshold = TrackListCommands::kBusyAfterMs;
    const struct
    {
        const char *label;
        Tree tree;
        int64_t msPerFolder;
        bool failBegin;
        QStringList log; // the indicator's calls and the player's, in order
    } cases[] = {
        {"quick scan", Nested, threshold / 4, false, {"open /m/a/1.mp3", "command 0"}},
        {"slow tree",
         Nested,
         threshold / 2,
         false,
         {"busy", "idle", "open /m/a/1.mp3", "command 0"}},
        {"one slow folder", Flat, threshold, false, {"busy", "idle", "open /m/a.mp3", "command 0"}},
        {"slow and nothing found", NoTrack, threshold, false, {"busy", "idle"}},
        {"indicator fails", Nested, threshold, true, {"busy", "open /m/a/1.mp3", "command 0"}},
    };
    for (const auto &c : cases) {
        QStringList log;
        ScriptedBusy busy(log);
        busy.failBegin = c.failBegin;
        int64_t now = 1000;
        SlowListing slow(trees[c.tree], now, c.msPerFolder);
        // Overrides the load and the command so that both write to the log the indicator uses.
        // With two separate logs the order of "idle" and "open" could not be seen.
        struct LoggingPlayer : ScriptedPlayer
        {
            QStringList *log = nullptr;
            bool Mp3FileOpen(QString &name) override
            {
                *log << QStringLiteral("open ") + name;
                return true;
            }
            void Command1_Click(int16_t i) override { *log << QStringLiteral("command %1").arg(i); }
        } p;
        p.log = &log;
        TrackLists s;
        fill(s.strQueue, {"old"});
        TrackListCommands scanning(s, dialog, msgBox, p, slow, browser);
        // The lambda and the slow listing refer to the same variable, so time passes just when a
        // folder is listed and the result does not depend on the speed of the machine.
        scanning.setBusyIndicator(&busy, [&now] { return now; });

        scanning.menu_openfolder_Click();

        EXPECT_EQ(log, c.log) << c.label;
        if (c.tree == NoTrack) {
            EXPECT_EQ(entries(s.strQueue, 1, s.lngQueueCount()), QStringList{"old"}) << c.label;
        } else {
            // Both trees with tracks sort to three entries with "/m/c.mp3" last: Nested gives a/1,
            // b/2, c and Flat gives a, b, c.
            EXPECT_EQ(s.lngQueueCount(), 3) << c.label;
            EXPECT_EQ(s.strQueue.read(3), QStringLiteral("/m/c.mp3")) << c.label;
        }
    }
}

// --- add current track, new playlist --------------------------------------

TEST_F(Commands, AddCurrentTrackAppendsThenStepsToTheNextTrack)
{
    // The same track may be added twice, and with no current file an empty entry is added and
    // counted. Each successful add is followed by command 4.
    store.strCurrentFile = QStringLiteral("/m/a.mp3");
    commands.Command2_Click();
    commands.Command2_Click();
    store.strCurrentFile.clear();
    commands.Command2_Click();
    EXPECT_EQ(store.lngPlaylistCount(), 3);
    EXPECT_EQ(entries(store.strPlaylist, 1, 3), (QStringList{"/m/a.mp3", "/m/a.mp3", ""}));
    EXPECT_EQ(player.log(), (QStringList{"command 4", "command 4", "command 4"}));
}

TEST_F(Commands, AddCurrentTrackToAFullPlaylistAddsNothingAndSaysSo)
{
    // Leaves room for exactly one more. The first add takes entry 9999 and steps on; the second
    // finds the list full, shows the message and sends no command, so the log holds a single
    // "command 4".
    store.strPlaylist.setCount(9998);
    store.strCurrentFile = QStringLiteral("/m/last.mp3");
    commands.Command2_Click();
    EXPECT_EQ(store.lngPlaylistCount(), 9999);
    commands.Command2_Click();
    EXPECT_EQ(store.lngPlaylistCount(), 9999);
    EXPECT_EQ(store.strPlaylist.read(9999), QStringLiteral("/m/last.mp3"));
    EXPECT_EQ(msgBox.texts, QStringList{kPlaylistFull});
    EXPECT_EQ(player.log(), QStringList{"command 4"});
}

TEST_F(Commands, NewPlaylist)
{
    fill(store.strPlaylist, {"a", "b"});
    // Entry 3 is above the count of 2, so a new playlist empties entries 1 and 2 and leaves it.
    // The queue is a separate list and keeps its track.
    store.strPlaylist.write(3, QStringLiteral("above"));
    store.strPlaylistPath = QStringLiteral("/l.m3u");
    fill(store.strQueue, {"q"});
    commands.menu_playlistnew_Click();
    EXPECT_EQ(store.lngPlaylistCount(), 0);
    EXPECT_EQ(entries(store.strPlaylist, 1, 3), (QStringList{"", "", "above"}));
    EXPECT_TRUE(store.strPlaylistPath.isEmpty());
    EXPECT_EQ(store.lngQueueCount(), 1);

    // On an empty playlist: nothing at all, the remembered file included.
    store.strPlaylistPath = QStringLiteral("/kept.m3u");
    commands.menu_playlistnew_Click();
    EXPECT_EQ(store.strPlaylistPath, QStringLiteral("/kept.m3u"));
    EXPECT_TRUE(dialog.shown.empty());
}

// --- playlist files ----------------------------------------------------------

class PlaylistCommands : public Commands
{
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to write
    // below an empty root path.
    void SetUp() override { ASSERT_TRUE(tree.isValid()); }
    TempTree tree;
};

TEST_F(PlaylistCommands, OpenFillsBothListsAndKeepsTheQueueIndex)
{
    // Four lines: a path, an empty one, a path and the closing empty one. The empty line in the
    // middle counts as an entry; the last is the end mark, so the count is 3, yet it is still
    // stored as the empty entry 4. That is why "q4" is gone and "q5" remains.
    tree.file("l.m3u", "/a.mp3\r\n\r\n/c.mp3\r\n\r\n");
    fill(store.strQueue, {"q1", "q2", "q3", "q4", "q5", "q6", "q7", "q8"});
    store.lngQueueIndex = 7;
    dialog.answers = {tree.abs("l.m3u")};

    commands.menu_playlistopen_Click();

    ASSERT_EQ(dialog.shown.size(), 1u);
    EXPECT_FALSE(dialog.shown[0].save);
    EXPECT_EQ(dialog.shown[0].defaultExt, kPlaylistDefaultExt);
    EXPECT_EQ(dialog.shown[0].filter, kPlaylistFilter);
    expectMp3Settings();
    EXPECT_EQ(store.lngQueueCount(), 3);
    EXPECT_EQ(store.lngPlaylistCount(), 3);
    EXPECT_EQ(store.lngQueueIndex, 3); // the new queue's last entry, not old entry 7
    const QStringList stored = {"/a.mp3", "", "/c.mp3", ""};
    EXPECT_EQ(entries(store.strQueue, 1, 5), stored + QStringList{"q5"});
    EXPECT_EQ(entries(store.strPlaylist, 1, 4), stored);
    EXPECT_EQ(store.strPlaylistPath, tree.abs("l.m3u"));
    EXPECT_TRUE(player.calls.empty());
}

TEST_F(PlaylistCommands, OpenKeepsTheQueueIndexInsideTheNewQueue)
{
    tree.file("three.m3u", "/a.mp3\r\n/b.mp3\r\n/c.mp3\r\n\r\n");
    tree.file("empty.m3u", "");
    const struct
    {
        const char *file;
        int32_t before;
        int32_t after;
    } cases[] = {
        {"three.m3u", 7, 3},                      // past the new end: its last entry
        {"three.m3u", 4, 3}, {"three.m3u", 3, 3}, // inside: kept
        {"three.m3u", 2, 2}, {"three.m3u", 0, 0}, // no track chosen yet stays so
        {"empty.m3u", 5, 1},                      // an empty queue: entry 1
        {"empty.m3u", 0, 0},
    };
    for (const auto &c : cases) {
        fill(store.strQueue, {"q1", "q2", "q3", "q4", "q5", "q6", "q7", "q8"});
        // An index above the new count comes down to that count, but not below 1: 7 with three
        // tracks becomes 3, and 5 with none becomes 1. An index of 0 is left as it is.
        store.lngQueueIndex = c.before;
        dialog.answers = {tree.abs(QString::fromLatin1(c.file))};
        commands.menu_playlistopen_Click();
        EXPECT_EQ(store.lngQueueIndex, c.after) << c.file << " " << c.before;
    }
}

TEST_F(PlaylistCommands, OpenThatFailsChangesNothingAndPutsTheMp3SettingsBack)
{
    // Ten thousand names, one more than a list can hold. Such a file has to be refused as a whole,
    // not cut at 9999, so both lists must be unchanged afterwards.
    QByteArray tooLong;
    for (int i = 0; i < 10000; ++i)
        tooLong += "/t" + QByteArray::number(i) + ".mp3\r\n";
    tree.file("long.m3u", tooLong);
    tree.folder("dir.m3u");
    const struct
    {
        const char *label;
        std::optional<QString> answer;
    } cases[] = {
        {"cancelled", std::nullopt},
        {"missing file", tree.abs("missing.m3u")},
        {"a folder", tree.abs("dir.m3u")},
        {"10000 entries", tree.abs("long.m3u")},
    };
    for (const auto &c : cases) {
        fill(store.strQueue, {"q1", "q2"});
        fill(store.strPlaylist, {"p1"});
        store.strPlaylistPath = QStringLiteral("/old.m3u");
        dialog.answers = {c.answer};
        commands.menu_playlistopen_Click();
        // Reads one entry past each count, so a text stored before the failure would show even
        // though the count was not raised.
        EXPECT_EQ(entries(store.strQueue, 1, 3), (QStringList{"q1", "q2", ""})) << c.label;
        EXPECT_EQ(entries(store.strPlaylist, 1, 2), (QStringList{"p1", ""})) << c.label;
        EXPECT_EQ(store.lngQueueCount(), 2) << c.label;
        EXPECT_EQ(store.lngPlaylistCount(), 1) << c.label;
        EXPECT_EQ(store.strPlaylistPath, QStringLiteral("/old.m3u")) << c.label;
        expectMp3Settings();
    }
    EXPECT_TRUE(msgBox.texts.isEmpty());
}

TEST_F(PlaylistCommands, OpenAZeroByteFileGivesEmptyLists)
{
    // A file without a single line sets both counts to 0 but writes no entry, so "q1" is still
    // there above the count. The open counts as a success, and the path is remembered.
    tree.file("empty.m3u");
    fill(store.strQueue, {"q1"});
    fill(store.strPlaylist, {"p1"});
    dialog.answers = {tree.abs("empty.m3u")};
    commands.menu_playlistopen_Click();
    EXPECT_EQ(store.lngQueueCount(), 0);
    EXPECT_EQ(store.lngPlaylistCount(), 0);
    EXPECT_EQ(store.strQueue.read(1), QStringLiteral("q1"));
    EXPECT_EQ(store.strPlaylistPath, tree.abs("empty.m3u"));
}

TEST_F(PlaylistCommands, SaveAsWritesTheFileAndRemembersIt)
{
    // The file holds the entries up to the count, each ended by CR LF, then one empty line as the
    // end mark. Entry 3 lies above the count of 2 and must not be written.
    fill(store.strPlaylist, {"A", "B"});
    store.strPlaylist.write(3, QStringLiteral("above the count"));
    dialog.FileName = QStringLiteral("/m/song.mp3"); // left by an MP3 dialog
    dialog.answers = {tree.abs("out.m3u")};

    commands.menu_playlistsave_Click();

    ASSERT_EQ(dialog.shown.size(), 1u);
    EXPECT_TRUE(dialog.shown[0].save);
    EXPECT_EQ(dialog.shown[0].defaultExt, kPlaylistDefaultExt);
    EXPECT_EQ(dialog.shown[0].filter, kPlaylistFilter);
    EXPECT_EQ(dialog.shown[0].fileNameBefore, QStringLiteral("/m/song.mp3"));
    expectMp3Settings();
    EXPECT_EQ(tree.read("out.m3u"), QByteArray("A\r\nB\r\n\r\n"));
    EXPECT_EQ(store.strPlaylistPath, tree.abs("out.m3u"));
}

TEST_F(PlaylistCommands, SaveAsThatFailsSaysSoAndForgetsNothing)
{
    // A cancelled dialog is quiet; a write that fails says so, as an
    // overwrite does, from Save as and from Overwrite without a file.
    tree.folder("dir.m3u");
    const struct
    {
        const char *label;
        std::optional<QString> answer;
        bool overwrite;
        QStringList told;
    } cases[] = {
        {"cancelled", std::nullopt, false, {}},
        {"cancelled, from overwrite", std::nullopt, true, {}},
        {"missing folder", tree.abs("nofolder/x.m3u"), false, {kOverwriteFailed}},
        {"a folder", tree.abs("dir.m3u"), false, {kOverwriteFailed}},
        {"a folder, from overwrite", tree.abs("dir.m3u"), true, {kOverwriteFailed}},
    };
    for (const auto &c : cases) {
        // An empty path sends an overwrite to the save dialog; with a path it would write at once
        // and the scripted answer would not be used. Whatever fails, the path must be the same
        // afterwards.
        store.strPlaylistPath = c.overwrite ? QString() : QStringLiteral("/old.m3u");
        msgBox.texts.clear();
        dialog.answers = {c.answer};
        if (c.overwrite)
            commands.menu_overwrite_Click();
        else
            commands.menu_playlistsave_Click();
        EXPECT_EQ(store.strPlaylistPath, c.overwrite ? QString() : QStringLiteral("/old.m3u"))
            << c.label;
        EXPECT_EQ(msgBox.texts, c.told) << c.label;
        expectMp3Settings();
    }
}

TEST_F(PlaylistCommands, M3u8FromOutsideOrTheDialogIsUtf8AndSavedSo)
{
    // UTF-8 without the mark, with a name that is not UTF-8: by its content
    // this would be code page 932.
    tree.file("m/a.mp3");
    // The "#" line is skipped and the relative names are joined to the playlist's own folder. Two
    // of the three tracks do not exist in the tree and are listed all the same: opening a playlist
    // does not look for its files.
    tree.file("theirs.m3u8", "#EXTM3U\n\xe6\x9b\xb2.mp3\nm/a.mp3\n\xff.mp3\n");
    const QStringList names = {fromFileSystemName(tree.root() + "/\xe6\x9b\xb2.mp3"),
                               tree.abs("m/a.mp3"), fromFileSystemName(tree.root() + "/\xff.mp3")};
    // Paths handed in from outside fill both lists as the dialog does, but also start entry 1,
    // which the menu's playlist open does not do.
    commands.openPaths({tree.abs("theirs.m3u8")});
    EXPECT_EQ(store.lngPlaylistCount(), 3);
    EXPECT_EQ(entries(store.strPlaylist, 1, 3), names);
    EXPECT_EQ(entries(store.strQueue, 1, 3), names);
    EXPECT_EQ(store.strPlaylistPath, tree.abs("theirs.m3u8"));
    ASSERT_EQ(player.opens().size(), 1u); // its entry 1 plays
    EXPECT_EQ(player.opens()[0].fileName, names[0]);

    // Named in the playlist dialog, the same; saved over, it stays UTF-8.
    store.strPlaylist.clear();
    dialog.answers = {tree.abs("theirs.m3u8")};
    commands.menu_playlistopen_Click();
    EXPECT_EQ(entries(store.strPlaylist, 1, 3), names);
    commands.menu_overwrite_Click();
    // The saved file starts with the UTF-8 mark although the opened one had none, and holds full
    // paths. The lone 0xFF byte comes back unchanged, because the names are turned into bytes by
    // the file-name conversion and not by a plain UTF-8 one.
    const QByteArray utf8 = "\xEF\xBB\xBF" + toFileSystemName(names.join("\r\n")) + "\r\n\r\n";
    EXPECT_EQ(tree.read("theirs.m3u8"), utf8);
    // Names that code page 932 holds, saved as an .m3u8, are UTF-8 too.
    fill(store.strPlaylist, {QStringLiteral("/曲.mp3")});
    // Code page 932 could hold this name, so it is the extension that decides for UTF-8, and it
    // does so in capitals too.
    dialog.answers = {tree.abs("mine.M3U8")};
    commands.menu_playlistsave_Click();
    EXPECT_EQ(tree.read("mine.M3U8"), QByteArray("\xEF\xBB\xBF/\xe6\x9b\xb2.mp3\r\n\r\n"));
    EXPECT_TRUE(msgBox.texts.isEmpty());
}

TEST_F(PlaylistCommands, OverwriteUsesTheRememberedFileOrAsksLikeSaveAs)
{
    fill(store.strPlaylist, {"A"});
    dialog.answers = {tree.abs("first.m3u")};
    commands.menu_overwrite_Click(); // nothing remembered: the save dialog
    ASSERT_EQ(dialog.shown.size(), 1u);
    EXPECT_TRUE(dialog.shown[0].save);
    EXPECT_EQ(tree.read("first.m3u"), QByteArray("A\r\n\r\n"));

    store.strPlaylist.append(QStringLiteral("B"));
    // A marker value: had the second overwrite prepared the dialog and then put the MP3 settings
    // back, it would be gone.
    dialog.DefaultExt = QStringLiteral("untouched");
    commands.menu_overwrite_Click();
    EXPECT_EQ(dialog.shown.size(), 1u);
    EXPECT_EQ(dialog.DefaultExt, QStringLiteral("untouched"));
    EXPECT_EQ(tree.read("first.m3u"), QByteArray("A\r\nB\r\n\r\n"));

    // New playlist on an empty playlist keeps the file; overwrite empties it.
    store.strPlaylist.setCount(0);
    commands.menu_playlistnew_Click();
    commands.menu_overwrite_Click();
    EXPECT_EQ(tree.read("first.m3u"), QByteArray("\r\n"));
    EXPECT_TRUE(msgBox.texts.isEmpty());
}

TEST_F(PlaylistCommands, OverwriteThatFailsSaysSoAndChangesNothing)
{
    fill(store.strPlaylist, {"A"});
    // The folder does not exist, so the write fails. The command neither creates it nor falls back
    // to the save dialog, and the path is kept so that the user can try again.
    store.strPlaylistPath = tree.abs("gone/l.m3u");
    commands.menu_overwrite_Click();
    EXPECT_EQ(msgBox.texts, QStringList{kOverwriteFailed});
    EXPECT_EQ(store.strPlaylistPath, tree.abs("gone/l.m3u"));
    EXPECT_EQ(store.lngPlaylistCount(), 1);
    EXPECT_TRUE(dialog.shown.empty());
}

TEST_F(PlaylistCommands, AnotherPlayersPlaylistOpensAsPathsAndSavesAsThem)
{
    // Both relative forms are resolved from "m/lists": "../one.mp3" becomes "m/one.mp3" and
    // "./two.mp3" becomes "m/lists/two.mp3", with the dots removed. The absolute path is left
    // alone. The "#EXTINF" lines are dropped and do not return when the list is saved.
    tree.file("m/lists/theirs.m3u",
              "#EXTM3U\n#EXTINF:200,One\n../one.mp3\n#EXTINF:200,Two\n./two.mp3\n/abs/3.mp3\n");
    ASSERT_TRUE(commands.openPlaylistFile(tree.abs("m/lists/theirs.m3u")));
    const QStringList paths = {tree.abs("m/one.mp3"), tree.abs("m/lists/two.mp3"), "/abs/3.mp3"};
    EXPECT_EQ(store.lngPlaylistCount(), 3);
    EXPECT_EQ(entries(store.strPlaylist, 1, 3), paths);
    EXPECT_EQ(entries(store.strQueue, 1, 3), paths);

    // Saved elsewhere, it is the program's own file of those paths.
    dialog.answers = {tree.abs("mine.m3u")};
    commands.menu_playlistsave_Click();
    EXPECT_EQ(tree.read("mine.m3u"),
              (paths.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n\r\n")).toUtf8());
}

TEST_F(PlaylistCommands, SaveNewOpenGivesBackEveryNameByteForByte)
{
    // The last name is empty, so the file ends in two empty lines, one for the entry and one as
    // end mark. Reading must take off just one of them to get back to four entries. The backslash
    // and tilde are there because some Shift_JIS tables read those two bytes as a yen sign and an
    // overline.
    const QByteArray cp932Only[] = {"/音楽/曲.mp3", "/ｶﾅ/①.mp3", "/C:\\x~y.mp3", ""};
    // The source is UTF-8, so these literals are the names' UTF-8 bytes.
    const QByteArray latin[] = {"/Musik/Motörhead/Überall.mp3", "/café/crème brûlée.mp3",
                                "/straße.mp3"};
    const QByteArray emoji[] = {"/🎵/😀.mp3"};
    // Names as a folder scan finds them: CP932 bytes from an old disk, a cut
    // sequence, bytes that are never UTF-8.
    const QByteArray notUtf8[] = {"/\x82\xa0\x83\x41.mp3", "/a\xc3.mp3", "/\xff\xfe\x80.mp3"};
    const QByteArray mix[] = {"/音楽/曲.mp3",  "/한글.mp3", "/café.mp3",      "/🎵.mp3",
                              "/\x82\xa0.mp3", "/ﾃｽ.mp3",   "/#not a comment"};
    const struct
    {
        const char *label;
        std::vector<QByteArray> names;
        bool utf8;
    } cases[] = {
        {"code page 932 only", {std::begin(cp932Only), std::end(cp932Only)}, false},
        {"Latin accents", {std::begin(latin), std::end(latin)}, true},
        {"emoji", {std::begin(emoji), std::end(emoji)}, true},
        {"not UTF-8", {std::begin(notUtf8), std::end(notUtf8)}, true},
        {"a mix", {std::begin(mix), std::end(mix)}, true},
    };
    for (const auto &c : cases) {
        store.strPlaylist.clear();
        for (const QByteArray &name : c.names)
            store.strPlaylist.append(fromFileSystemName(name));
        // One answer for the save and one for the open, used in that order.
        dialog.answers = {tree.abs("round.m3u"), tree.abs("round.m3u")};

        commands.menu_playlistsave_Click();
        // Empties the playlist between the two, so the names compared below can only have come
        // from the file.
        commands.menu_playlistnew_Click();
        ASSERT_EQ(store.lngPlaylistCount(), 0) << c.label;
        commands.menu_playlistopen_Click();

        const QByteArray file = tree.read("round.m3u");
        EXPECT_EQ(file.startsWith("\xEF\xBB\xBF"), c.utf8) << c.label;
        ASSERT_EQ(store.lngPlaylistCount(), int32_t(c.names.size())) << c.label;
        for (size_t i = 0; i < c.names.size(); ++i) {
            // Compared as bytes, since the file system knows a name by its bytes. The array starts
            // at 0 and the list at 1, hence the i + 1.
            EXPECT_EQ(toFileSystemName(store.strPlaylist.read(int32_t(i + 1))), c.names[i])
                << c.label << ", entry " << i + 1;
            EXPECT_EQ(store.strQueue.read(int32_t(i + 1)), store.strPlaylist.read(int32_t(i + 1)));
        }
    }
    EXPECT_TRUE(msgBox.texts.isEmpty());
}

TEST_F(PlaylistCommands, FullPlaylistSavedByTheProgramOpensAgain)
{
    // The largest list there is. Its file has 10000 lines, 9999 names and the empty end mark, and
    // the last one must not be taken for an entry too many, or the program would refuse its own
    // file.
    for (int i = 1; i <= 9999; ++i)
        store.strPlaylist.append(QStringLiteral("/m/曲%1.mp3").arg(i));
    dialog.answers = {tree.abs("full.m3u"), tree.abs("full.m3u")};
    commands.menu_playlistsave_Click();
    store.strPlaylist.clear();

    commands.menu_playlistopen_Click();
    EXPECT_EQ(store.lngPlaylistCount(), 9999);
    EXPECT_EQ(store.lngQueueCount(), 9999);
    EXPECT_EQ(store.strQueue.read(9999), QStringLiteral("/m/曲9999.mp3"));
    EXPECT_EQ(store.strPlaylist.read(1), QStringLiteral("/m/曲1.mp3"));
}

} // namespace

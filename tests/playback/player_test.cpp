// The player operations driven through scripted decoder and dialogs, on plain
// controls without the main window.
#include "common/playerwindow.h"
#include "common/scripteddecoder.h"
#include "common/scripteddialogs.h"
#include "lists/tracklist.h"
#include "playback/player.h"
#include "playback/timetext.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <QAction>
#include <QMetaEnum>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

// The expected decoder calls spell this path out as "open /music/a.mp3", so both have to change
// together.
const QString kTrack = QStringLiteral("/music/a.mp3");

// The enabled states of play, pause, stop and add as "1"/"0", and the
// object name of the widget with the focus.
struct Buttons
{
    // One digit for each button in the order play, pause, stop, add: "1001" means that play and
    // add can be pressed.
    QString enabled;
    QString focus;
    // Compares both members, so one EXPECT_EQ checks the enabled states and the focus together.
    bool operator==(const Buttons &) const = default;
};

// Lets GoogleTest print readable values when a comparison fails.
std::ostream &operator<<(std::ostream &os, const Buttons &b)
{
    return os << b.enabled.toStdString() << " focus " << b.focus.toStdString();
}

// The controls come from the PlayerWindow base, which is built before the members and destroyed
// after them, so they outlive the player that works on them.
class PlayerTest : public ::testing::Test, protected PlayerWindow
{
protected:
    // startUp() is not called here; a test that needs the start-up state calls it itself.
    PlayerTest() { player = std::make_unique<Player>(decoder, lists, dialog, msgBox, controls()); }

    Buttons buttons() const
    {
        const QAbstractButton *all[] = {command1[0], command1[1], command1[2], command2};
        Buttons b;
        for (const QAbstractButton *button : all)
            b.enabled += button->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
        // focusWidget() of a top-level window names the child that holds or would get the focus,
        // so the window need not be active. Without such a child, focus stays empty.
        if (QWidget *f = window.focusWidget())
            b.focus = f->objectName();
        return b;
    }

    // A track loaded and chosen as queue entry 1 of a queue of one, calls cleared.
    void loadTrack()
    {
        // An index of 0 makes a click ask for a file. With entry 1 chosen, clicks go straight to
        // the queue and the decoder.
        lists.strQueue.write(1, kTrack);
        lists.setLngQueueCount(1);
        lists.lngQueueIndex = 1;
        // A copy, since Mp3FileOpen() takes the name by reference and rewrites it.
        QString name = kTrack;
        ASSERT_TRUE(player->Mp3FileOpen(name));
        // Drops the "stop", "close" and "open" of the load, so that a test sees only the calls it
        // causes itself.
        decoder.calls.clear();
    }

    // Hands over the log and empties it, so the next check covers only the calls made since this
    // one.
    QStringList takeCalls()
    {
        QStringList c = decoder.calls;
        decoder.calls.clear();
        return c;
    }

    ScriptedDecoder decoder;
    TrackLists lists;
    ScriptedDialog dialog;
    RecordingMsgBox msgBox;
    // Declared last and so destroyed first, while the decoder, lists and dialogs it was given
    // still exist.
    std::unique_ptr<Player> player;
};

// Minutes are not folded into hours, so 6000 seconds read "100:00". Negative input counts as zero.
// The largest value checks the division: 2147483647 is 35791394 * 60 + 7.
TEST(TimeText, MinutesAndSecondsWithAtLeastTwoDigits)
{
    const struct
    {
        int32_t seconds;
        const char *text;
    } cases[] = {{0, "00:00"},        {59, "00:59"},
                 {61, "01:01"},       {3599, "59:59"},
                 {3600, "60:00"},     {6000, "100:00"},
                 {-5, "00:00"},       {125, "02:05"},
                 {599999, "9999:59"}, {INT32_MAX, "35791394:07"}};
    for (const auto &c : cases)
        EXPECT_EQ(timeText(c.seconds), QLatin1String(c.text)) << c.seconds;
}

// The three calls must come in this order. With no track there is nothing to pause, stop or add,
// so play is the only one of the four buttons enabled.
TEST_F(PlayerTest, StartUpCallsTheDecoderInOrderAndLeavesThePlayerStopped)
{
    player->startUp();
    EXPECT_EQ(takeCalls(), (QStringList{"init", "option 20 10 5 0", "getVolume"}));
    EXPECT_TRUE(msgBox.texts.isEmpty());
    EXPECT_EQ(dialog.DefaultExt, "mp3");
    EXPECT_EQ(dialog.Filter, QStringLiteral("MP3ファイル(*.mp3) |*.mp3|"));
    EXPECT_TRUE(dialog.CancelError);
    EXPECT_EQ(dialog.Flags, 0x280A06);
    EXPECT_FALSE(dialog.InitDir.isEmpty());
    EXPECT_EQ(buttons(), (Buttons{"1000", "play"}));
    EXPECT_TRUE(command1[3]->isEnabled());
    EXPECT_TRUE(command1[4]->isEnabled());
    EXPECT_EQ(command1[0]->toolTip(), QStringLiteral("再生"));
    EXPECT_EQ(command1[1]->toolTip(), QStringLiteral("一時停止"));
    EXPECT_EQ(command1[2]->toolTip(), QStringLiteral("停止"));
    EXPECT_EQ(command1[3]->toolTip(), QStringLiteral("一曲戻す"));
    EXPECT_EQ(command1[4]->toolTip(), QStringLiteral("一曲進む"));
    EXPECT_EQ(command2->toolTip(), QStringLiteral("プレイリストに追加します"));
    EXPECT_EQ(slider2->toolTip(), QStringLiteral("ボリュームを設定してください"));
    // A fixed text with one digit for the minutes, unlike timeText(), which would give "00:00" for
    // zero.
    EXPECT_EQ(nowtime.text(), "0:00");
    EXPECT_EQ(slider1->toolTip(), "0:00");
    EXPECT_FALSE(timer.isActive());
    EXPECT_EQ(lists.lngQueueIndex, 0);
}

// The decoder answers with two channel volumes and the slider takes their mean: 40 and 41 give 40.
// Results outside the slider's range end at 0 or 100. The sum of two INT32_MAX does not fit in 32
// bits, yet the slider must end at 100.
TEST_F(PlayerTest, StartUpSetsTheVolumeSliderToTheMeanRoundedDown)
{
    const struct
    {
        int32_t result, first, second, value;
    } cases[] = {
        {1, 40, 41, 40},     {1, 40, 40, 40},    {1, 0, 1, 0},   {1, 100, 100, 100},
        {1, 99, 100, 99},    {1, 250, 250, 100}, {1, -7, -7, 0}, {1, INT32_MAX, INT32_MAX, 100},
        {0x10000, 70, 70, 0}};
    for (const auto &c : cases) {
        ScriptedDecoder d;
        d.volumeResult = c.result;
        d.volumeFirst = c.first;
        d.volumeSecond = c.second;
        RecordingMsgBox box;
        // No case expects 50, so a slider that was not set shows up.
        slider2->setValue(50);
        // A new player for each case on the fixture's controls, because the scripted answers have
        // to be in place before startUp() asks for them.
        Player p(d, lists, dialog, box, controls());
        p.startUp();
        EXPECT_EQ(slider2->value(), c.value) << c.first << " " << c.second;
        // Only the low 16 bits of an answer count: 0x10000 is not zero as a whole but reads as
        // failure, which gives the message and a slider at 0.
        if (vbFlag(c.result))
            EXPECT_TRUE(box.texts.isEmpty());
        else
            EXPECT_EQ(box.texts,
                      QStringList{QStringLiteral("音量を設定できませんでした\r\n"
                                                 "音が大きい可能性もあるので注意してください")});
    }
}

// A failure does not cut the start-up short: the later calls are still made, and three failed
// answers leave three messages in the order of the calls, the first of them empty.
TEST_F(PlayerTest, StartUpReportsDecoderFailuresAndStillCompletes)
{
    // An init that answers 0 in its low 16 bits, and one that throws.
    for (const bool throws : {false, true}) {
        SCOPED_TRACE(throws ? "init throws" : "init answers 0x10000");
        decoder.calls.clear();
        msgBox.texts.clear();
        // Emptied so that "0:00" below must have been written by this round's startUp().
        nowtime.setText(QString());
        decoder.initResult = 0x10000; // low 16 bits decide
        decoder.throwOnInit = throws;
        decoder.optionResult = 0;
        decoder.volumeResult = 0;
        player->startUp();
        EXPECT_EQ(takeCalls(), (QStringList{"init", "option 20 10 5 0", "getVolume"}));
        ASSERT_EQ(msgBox.texts.size(), 3);
        EXPECT_EQ(msgBox.texts[0], QString());
        EXPECT_EQ(msgBox.texts[1], "error");
        EXPECT_TRUE(msgBox.texts[2].startsWith(QStringLiteral("音量を設定できませんでした")));
        EXPECT_EQ(nowtime.text(), "0:00");
        EXPECT_EQ(buttons(), (Buttons{"1000", "play"}));
    }
}

// The old track is stopped and closed before the new one is opened. The seek bar counts whole
// seconds, so a length of 125 gives the range 0 to 125 and a length of 0 leaves the bar no room.
TEST_F(PlayerTest, LoadingStopsAndClosesFirstThenMakesTheFileTheCurrentTrack)
{
    const struct
    {
        int32_t length;
        const char *total;
        int maximum;
    } cases[] = {{125, "02:05", 125}, {0, "00:00", 0}, {6000, "100:00", 6000}};
    for (const auto &c : cases) {
        decoder.lengthSec = c.length;
        decoder.calls.clear();
        // The thumb is moved and the timer stopped so that the load has something to put back. In
        // the third round the bar still has the maximum 0 of the second, so setValue(1) leaves it
        // at 0.
        slider1->setValue(1);
        timer.stop();
        QString name = kTrack;
        EXPECT_TRUE(player->Mp3FileOpen(name));
        EXPECT_EQ(takeCalls(), (QStringList{"stop", "close", "open /music/a.mp3"}));
        EXPECT_EQ(lists.strCurrentFile, kTrack);
        EXPECT_EQ(player->lngTotalSec(), c.length);
        EXPECT_EQ(player->strTotalTime(), QLatin1String(c.total));
        EXPECT_EQ(window.windowTitle(), kTrack);
        EXPECT_EQ(slider1->minimum(), 0);
        EXPECT_EQ(slider1->maximum(), c.maximum);
        EXPECT_EQ(slider1->value(), 0);
        EXPECT_EQ(nowtime.text(), QStringLiteral("00:00/") + QLatin1String(c.total));
        EXPECT_TRUE(timer.isActive()); // the tick runs although nothing plays
        EXPECT_EQ(decoder.state, Vbmp3Stopped);
    }
}

TEST_F(PlayerTest, TheCaptionShowsThePathWhole)
{
    // Qt reads "[*]" in a window title as the place of a modified mark and
    // drops it; a path is shown as it is, whatever it holds.
    const QString paths[] = {
        QStringLiteral("/music/[*] live.mp3"),
        QStringLiteral("/music/a[*][*]b[*].mp3"),
        QStringLiteral("/music/[[*]*].mp3"),
        QStringLiteral("/music/*[]*.mp3"),
    };
    // The third path is the hard one: taking the inner "[*]" out of "[[*]*].mp3" leaves "[*].mp3",
    // which is a mark again. The fourth holds no mark and must come through unchanged.
    for (const QString &path : paths) {
        QString name = path;
        ASSERT_TRUE(player->Mp3FileOpen(name));
        ASSERT_NE(window.windowHandle(), nullptr);
        // Read from the QWindow, because QWidget::windowTitle() returns the text as it was set,
        // before Qt handles the marks.
        EXPECT_EQ(window.windowHandle()->title().toStdString(), path.toStdString());
        EXPECT_EQ(lists.strCurrentFile, path);
    }
}

// By the time the decoder refuses the new file, the old one has been stopped and closed. The
// current file, caption, length, seek bar and display go on describing the old track all the same.
TEST_F(PlayerTest, AFailedLoadStopsThePreviousTrackAndChangesNothingElse)
{
    loadTrack();
    // Set to playing so that the stop can be seen in the decoder's state and not only in the call
    // list.
    decoder.state = Vbmp3Playing;
    // A place that a successful load would have reset to 0.
    slider1->setValue(40);
    const QString before = nowtime.text();
    decoder.refused.insert("/music/bad.mp3");
    QString name = QStringLiteral("/music/bad.mp3");
    EXPECT_FALSE(player->Mp3FileOpen(name));
    EXPECT_EQ(takeCalls(), (QStringList{"stop", "close", "open /music/bad.mp3"}));
    EXPECT_EQ(decoder.state, Vbmp3Stopped);
    EXPECT_EQ(lists.strCurrentFile, kTrack);
    EXPECT_EQ(window.windowTitle(), kTrack);
    EXPECT_EQ(player->lngTotalSec(), 125);
    EXPECT_EQ(slider1->maximum(), 125);
    EXPECT_EQ(slider1->value(), 40);
    EXPECT_EQ(nowtime.text(), before);
    EXPECT_TRUE(timer.isActive());
    // Mp3FileOpen() reports failure through its return value alone; the messages come from its
    // callers.
    EXPECT_TRUE(msgBox.texts.isEmpty());
}

TEST_F(PlayerTest, LoadingRewritesTheNameInTheFormTheFileSystemTook)
{
    // A lone high surrogate has no file-system form and becomes "?"; an
    // escaped invalid byte goes through as that byte and comes back escaped.
    const struct
    {
        QString name;
        QByteArray sent;
        QString back;
    } cases[] = {
        {QStringLiteral("/m/\u66f2.mp3"), QByteArray("/m/\xe6\x9b\xb2.mp3"),
         QStringLiteral("/m/\u66f2.mp3")},
        {QStringLiteral("/m/a") + QChar(0xD800) + QStringLiteral(".mp3"), QByteArray("/m/a?.mp3"),
         QStringLiteral("/m/a?.mp3")},
        {QStringLiteral("/m/") + QChar(0xDCE9) + QStringLiteral(".mp3"), QByteArray("/m/\xe9.mp3"),
         QStringLiteral("/m/") + QChar(0xDCE9) + QStringLiteral(".mp3")},
    };
    // In the third case the byte 0xE9 is held in the string as 0xDC00 + 0xE9 = 0xDCE9, a low
    // surrogate on its own. It goes to the decoder as the single byte again.
    for (const auto &c : cases) {
        // The caller's name is rewritten even when the decoder refuses the file; only
        // strCurrentFile depends on a good load.
        for (bool refuse : {false, true}) {
            decoder.refused.clear();
            if (refuse)
                decoder.refused.insert(c.sent);
            QString name = c.name;
            EXPECT_EQ(player->Mp3FileOpen(name), !refuse);
            EXPECT_EQ(decoder.lastOpened, c.sent);
            EXPECT_EQ(name, c.back);
            if (!refuse) {
                EXPECT_EQ(lists.strCurrentFile, c.back);
            }
        }
    }
}

// One transport action from a given decoder state, with a track loaded.
TEST_F(PlayerTest, TransportActionsFollowThePlayerState)
{
    const struct
    {
        const char *name;
        int32_t state;
        // The button's index: 0 play, 1 pause, 2 stop. Previous and next, 3 and 4, load a file and
        // have their own tests.
        int16_t action;
        // Where the thumb stands before the click. Play from stopped starts there: 30 adds "seek
        // 30" after "play", 0 adds nothing. Resuming from a pause ignores it.
        int seekBar;
        int32_t playResult;
        QStringList calls;
        const char *buttonsAfter; // "" = unchanged
        const char *focus;
        // The timer is stopped before the click, so true means that the action itself started it.
        bool timerAfter;
        QStringList messages;
    } cases[] = {
        {"play from stopped", Vbmp3Stopped, 0, 0, 1, {"getState", "play"}, "0111", "add", true, {}},
        {"play from stopped at the seek bar's place",
         Vbmp3Stopped,
         0,
         30,
         1,
         {"getState", "play", "seek 30"},
         "0111",
         "add",
         true,
         {}},
        {"play fails",
         Vbmp3Stopped,
         0,
         30,
         0,
         {"getState", "play"},
         "",
         "",
         false,
         {QStringLiteral("再生に失敗しました")}},
        {"resume", Vbmp3Paused, 0, 30, 1, {"getState", "restart"}, "0111", "add", true, {}},
        {"play while playing", Vbmp3Playing, 0, 30, 1, {"getState"}, "", "", false, {}},
        {"pause while playing",
         Vbmp3Playing,
         1,
         30,
         1,
         {"getState", "pause"},
         "1011",
         "play",
         false,
         {}},
        {"pause while paused", Vbmp3Paused, 1, 30, 1, {"getState"}, "", "", false, {}},
        {"pause while stopped", Vbmp3Stopped, 1, 30, 1, {"getState"}, "", "", false, {}},
        {"stop while playing", Vbmp3Playing, 2, 30, 1, {"stop"}, "1001", "play", false, {}},
        {"stop while paused", Vbmp3Paused, 2, 30, 1, {"stop"}, "1001", "play", false, {}},
        {"stop while stopped", Vbmp3Stopped, 2, 30, 1, {"stop"}, "1001", "play", false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        loadTrack();
        // Loading started the timer; it has to be off to show which actions turn it on.
        timer.stop();
        decoder.state = c.state;
        decoder.playResult = c.playResult;
        slider1->setValue(c.seekBar);
        // All four enabled and the focus on next: what the action leaves
        // untouched shows as such (add is never disabled once enabled).
        for (QAbstractButton *b : {(QAbstractButton *)command1[0], (QAbstractButton *)command1[1],
                                   (QAbstractButton *)command1[2], (QAbstractButton *)command2})
            b->setEnabled(true);
        command1[4]->setFocus();
        msgBox.texts.clear();
        // A marker that no operation writes, so an untouched display can be told from one
        // rewritten with the same text.
        nowtime.setText(QStringLiteral("x"));

        player->Command1_Click(c.action);

        EXPECT_EQ(takeCalls(), c.calls);
        if (*c.buttonsAfter)
            EXPECT_EQ(buttons(), (Buttons{QLatin1String(c.buttonsAfter), QLatin1String(c.focus)}));
        else
            EXPECT_EQ(buttons(), (Buttons{"1111", "next"}));
        EXPECT_EQ(timer.isActive(), c.timerAfter);
        EXPECT_EQ(msgBox.texts, c.messages);
        // Stop is sent in all three states without a getState before it, and it is the only one of
        // these actions that resets the seek bar and the display.
        if (c.action == 2) {
            EXPECT_EQ(slider1->value(), 0);
            EXPECT_EQ(nowtime.text(), "00:00/02:05");
        } else {
            EXPECT_EQ(slider1->value(), c.seekBar);
            EXPECT_EQ(nowtime.text(), "x");
        }
        EXPECT_EQ(lists.lngQueueIndex, 1);
    }
}

// Playing turns add on, and neither pausing nor stopping turns it off. The stopped buttons
// therefore read "1001" here, where start-up alone gives "1000".
TEST_F(PlayerTest, AddButtonOnceEnabledStaysEnabled)
{
    loadTrack();
    player->ButtonEnabled(Vbmp3Playing);
    EXPECT_EQ(buttons(), (Buttons{"0111", "add"}));
    player->ButtonEnabled(Vbmp3Paused);
    EXPECT_EQ(buttons(), (Buttons{"1011", "play"}));
    player->ButtonEnabled(Vbmp3Stopped);
    EXPECT_EQ(buttons(), (Buttons{"1001", "play"}));
    EXPECT_TRUE(command1[3]->isEnabled());
    EXPECT_TRUE(command1[4]->isEnabled());
}

// The very first click of each button asks for a file; after a good load
// the queue is that one file and the clicked action runs.
TEST_F(PlayerTest, FirstClickOfEachButtonAsksForAFile)
{
    const struct
    {
        int16_t action;
        // Previous and next open the file twice: once for the prompt, then again as the action
        // itself, which stays on entry 1 of a queue of one. Pause finds the fresh track stopped,
        // so it asks for the state and does nothing more.
        QStringList calls;
        int32_t stateAfter;
        const char *display;
    } cases[] = {
        {0,
         {"stop", "close", "open /music/a.mp3", "getState", "play"},
         Vbmp3Playing,
         "00:00/02:05"},
        {1, {"stop", "close", "open /music/a.mp3", "getState"}, Vbmp3Stopped, "00:00/02:05"},
        {2, {"stop", "close", "open /music/a.mp3", "stop"}, Vbmp3Stopped, "00:00/02:05"},
        {3,
         {"stop", "close", "open /music/a.mp3", "stop", "close", "open /music/a.mp3", "getState",
          "play"},
         Vbmp3Playing,
         "00:00/02:05"},
        {4,
         {"stop", "close", "open /music/a.mp3", "stop", "close", "open /music/a.mp3", "getState",
          "play"},
         Vbmp3Playing,
         "00:00/02:05"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.action);
        // The prompt appears only while no queue entry is chosen, so each case needs new lists
        // with their index at 0, and a decoder and dialog to go with them.
        ScriptedDecoder d;
        ScriptedDialog dlg;
        TrackLists store;
        // A playlist file may have filled the queue before any track was chosen.
        store.strQueue.write(1, QStringLiteral("/old/1.mp3"));
        store.strQueue.write(2, QStringLiteral("/old/2.mp3"));
        store.setLngQueueCount(2);
        Player p(d, store, dlg, msgBox, controls());
        p.startUp();
        // Removes the start-up calls; the expected list begins with the load.
        d.calls.clear();
        dlg.answers.push_back(kTrack);

        p.Command1_Click(c.action);

        EXPECT_EQ(dlg.opens, 1);
        EXPECT_EQ(d.calls, c.calls);
        EXPECT_EQ(d.state, c.stateAfter);
        EXPECT_EQ(store.lngQueueIndex, 1);
        EXPECT_EQ(store.lngQueueCount(), 1);
        EXPECT_EQ(store.strQueue.read(1), kTrack);
        // The queue is shortened by its count alone: entry 2 keeps its old text, but with a count
        // of 1 it is outside the queue.
        EXPECT_EQ(store.strQueue.read(2), QStringLiteral("/old/2.mp3"));
        EXPECT_EQ(nowtime.text(), QLatin1String(c.display));
        EXPECT_TRUE(msgBox.texts.isEmpty());

        // Once a track is chosen, no click asks again.
        p.Command1_Click(c.action);
        // The scripted dialog holds no second answer; an unchanged count shows that it was not
        // opened again.
        EXPECT_EQ(dlg.opens, 1);
    }
}

// The queue is replaced only after a good load. Until then the index stays 0, so every further
// click opens the prompt again, whichever button it was.
TEST_F(PlayerTest, CancelledOrFailedOpenPromptChangesNothingAndAsksAgain)
{
    player->startUp();
    decoder.calls.clear();
    lists.strQueue.write(1, QStringLiteral("/old/1.mp3"));
    lists.setLngQueueCount(1);
    dialog.FileName = QStringLiteral("/music/last.mp3");

    // An empty optional stands for the user's cancel. It must end the click before the decoder is
    // touched, so that the call list stays empty.
    dialog.answers.push_back(std::nullopt); // cancel
    player->Command1_Click(0);
    EXPECT_EQ(dialog.opens, 1);
    EXPECT_TRUE(decoder.calls.isEmpty());
    EXPECT_TRUE(msgBox.texts.isEmpty());
    EXPECT_EQ(lists.lngQueueIndex, 0);
    EXPECT_EQ(lists.strQueue.read(1), QStringLiteral("/old/1.mp3"));
    EXPECT_EQ(dialog.FileName, QStringLiteral("/music/last.mp3"));
    EXPECT_EQ(nowtime.text(), "0:00");
    EXPECT_FALSE(timer.isActive());

    decoder.refused.insert("/music/bad.mp3");
    dialog.answers.push_back(QStringLiteral("/music/bad.mp3"));
    // Next instead of play, to show that a different button also prompts while nothing is chosen.
    player->Command1_Click(4);
    EXPECT_EQ(dialog.opens, 2);
    // Unlike a cancel, a refused file has already been through "stop" and "close", and it is
    // reported to the user.
    EXPECT_EQ(takeCalls(), (QStringList{"stop", "close", "open /music/bad.mp3"}));
    EXPECT_EQ(msgBox.texts, QStringList{QStringLiteral("ファイルを開くのに失敗しました")});
    EXPECT_EQ(lists.lngQueueIndex, 0);
    EXPECT_EQ(lists.lngQueueCount(), 1);
    EXPECT_EQ(lists.strQueue.read(1), QStringLiteral("/old/1.mp3"));

    dialog.answers.push_back(kTrack);
    player->Command1_Click(0);
    EXPECT_EQ(dialog.opens, 3);
    EXPECT_EQ(lists.lngQueueIndex, 1);
    EXPECT_EQ(decoder.state, Vbmp3Playing);
}

// The open prompt traps every error to its end; without it errors travel on.
TEST_F(PlayerTest, ErrorsAreTrappedOnlyOnTheOpenPromptPath)
{
    player->startUp();
    decoder.throwOnPlay = true;
    dialog.answers.push_back(kTrack);
    // The file loads and entry 1 is chosen before play throws. The error is swallowed, but what
    // was done up to then stays, as the index shows.
    EXPECT_NO_THROW(player->Command1_Click(0));
    EXPECT_EQ(lists.lngQueueIndex, 1);
    // Entry 1 is now chosen, so this click does not go through the prompt and the same error
    // reaches the caller.
    EXPECT_THROW(player->Command1_Click(0), std::runtime_error);
    decoder.throwOnPlay = false;

    // Next beyond the store: the subscript error reaches the caller.
    lists.setLngQueueCount(TrackList::kCapacity + 1);
    // A count one above the capacity lets next step from the last slot of the store to an entry
    // that does not exist. Reading it raises the error.
    lists.lngQueueIndex = TrackList::kCapacity;
    decoder.calls.clear();
    try {
        player->Command1_Click(4);
        ADD_FAILURE() << "no error";
    } catch (const RunError &e) {
        EXPECT_EQ(e.number(), RunError::Subscript);
    }
    // The entry is read before anything is stopped or closed, so the failed step leaves the
    // decoder alone.
    EXPECT_TRUE(decoder.calls.isEmpty());
}

// With three entries, previous from 1 stays on 1 and next from 3 stays on 3. Next from 5, already
// beyond the count, stays on 5 as well, which is why five names are written for a queue of three.
TEST_F(PlayerTest, PreviousAndNextStopAtTheEndsOfTheQueue)
{
    const struct
    {
        int16_t action;
        int32_t from, to;
    } cases[] = {{3, 1, 1}, {3, 2, 1}, {3, 3, 2}, {4, 1, 2}, {4, 2, 3}, {4, 3, 3}, {4, 5, 5}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.action << " from " << c.from);
        for (int i = 1; i <= 5; ++i)
            lists.strQueue.write(i, QStringLiteral("/q/%1.mp3").arg(i));
        lists.setLngQueueCount(3);
        lists.lngQueueIndex = c.from;
        decoder.state = Vbmp3Playing;
        slider1->setValue(1);
        decoder.position = 50;
        decoder.calls.clear();

        player->Command1_Click(c.action);

        EXPECT_EQ(lists.lngQueueIndex, c.to);
        // Even where the index does not move, the file is closed and opened again and starts from
        // the beginning. The load has put the thumb at 0, so no seek follows the play.
        EXPECT_EQ(decoder.calls,
                  (QStringList{"stop", "close", QStringLiteral("open /q/%1.mp3").arg(c.to),
                               "getState", "play"}));
        EXPECT_EQ(decoder.state, Vbmp3Playing);
        EXPECT_EQ(slider1->value(), 0); // from the start of the track
        EXPECT_EQ(buttons(), (Buttons{"0111", "add"}));
        EXPECT_TRUE(timer.isActive());
    }
}

TEST_F(PlayerTest, NextOntoAFileThatFailsToLoadMovesOnAndReportsThePlayFailure)
{
    loadTrack();
    lists.strQueue.write(2, QStringLiteral("/q/bad.mp3"));
    lists.setLngQueueCount(2);
    decoder.refused.insert("/q/bad.mp3");
    // The index moves on before the load and does not go back when the load fails. Play is then
    // tried anyway, and its failure gives the only message.
    player->Command1_Click(4);
    EXPECT_EQ(lists.lngQueueIndex, 2);
    EXPECT_EQ(takeCalls(), (QStringList{"stop", "close", "open /q/bad.mp3", "getState", "play"}));
    EXPECT_EQ(msgBox.texts, QStringList{QStringLiteral("再生に失敗しました")});
    // The caption still names the last file that loaded, although entry 2 is now the chosen one.
    EXPECT_EQ(window.windowTitle(), kTrack);
}

TEST_F(PlayerTest, TickMirrorsThePositionAndStopsAtTheEndOfTheTrack)
{
    loadTrack();
    player->Command1_Click(0);
    decoder.position = 7;
    decoder.calls.clear();
    player->Timer1_Timer();
    // One getState call gives both the state and the position, so a tick costs the decoder a
    // single call.
    EXPECT_EQ(takeCalls(), QStringList{"getState"});
    EXPECT_EQ(slider1->value(), 7);
    EXPECT_EQ(nowtime.text(), "00:07/02:05");
    EXPECT_TRUE(timer.isActive());
    EXPECT_EQ(buttons(), (Buttons{"0111", "add"}));

    // The track ends: the decoder reports stopped at its last position.
    decoder.state = Vbmp3Stopped;
    decoder.position = 125;
    // This tick finds the decoder stopped: it turns the timer off and sets the stopped buttons,
    // but still shows the last position. The thumb is not reset as it is by the stop button.
    player->Timer1_Timer();
    EXPECT_EQ(takeCalls(), QStringList{"getState"}); // no next track
    EXPECT_FALSE(timer.isActive());
    EXPECT_EQ(buttons(), (Buttons{"1001", "play"}));
    EXPECT_EQ(slider1->value(), 125);
    EXPECT_EQ(nowtime.text(), "02:05/02:05");

    // Play after the end continues from the seek bar's place.
    player->Command1_Click(0);
    // The thumb was left at 125 by the last tick, so play is followed by a seek to that place.
    EXPECT_EQ(takeCalls(), (QStringList{"getState", "play", "seek 125"}));

    // A position beyond the bar's range holds the thumb at its end.
    decoder.position = 130;
    // The bar ends at the track's length of 125, while the text is made from the decoder's own
    // position: 130 seconds read "02:10".
    player->Timer1_Timer();
    EXPECT_EQ(slider1->value(), 125);
    EXPECT_EQ(nowtime.text(), "02:10/02:05");
}

TEST_F(PlayerTest, SeekingByMouseInEveryState)
{
    // The state when the bar is pressed (reached through the buttons) and
    // when it is released; a track may end while the bar is held.
    const struct
    {
        const char *name;
        int16_t action; // the button pressed before: play, pause or stop
        int32_t stateAtRelease;
        bool timerAfter;
        // Only a track that ends while the bar is held changes the buttons; in the other cases
        // releasing the bar leaves them as they were.
        Buttons after; // empty: as before the press
    } cases[] = {
        {"playing", Player::Play, Vbmp3Playing, true, {}},
        {"paused", Player::Pause, Vbmp3Paused, true, {}},
        {"stopped", Player::Stop, Vbmp3Stopped, false, {}},
        // The stopped buttons, as the tick would have given them.
        {"ended while held", Player::Play, Vbmp3Stopped, false, {"1001", "play"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Loads again for every case, which also brings the bar back to the range 0 to 125 and the
        // decoder to stopped.
        loadTrack();
        player->Command1_Click(Player::Play);
        if (c.action != Player::Play)
            player->Command1_Click(c.action);
        decoder.calls.clear();
        // Pressing stops the timer, so that no tick pulls the thumb away from the user's hand. The
        // decoder hears nothing until the release.
        player->Slider1_MouseDown();
        EXPECT_FALSE(timer.isActive());
        EXPECT_TRUE(decoder.calls.isEmpty());
        slider1->setValue(64);
        const Buttons before = buttons();
        // Set directly on the decoder, without a tick: with the timer off, the player can learn of
        // an end only when the bar is released.
        decoder.state = c.stateAtRelease;

        player->Slider1_MouseUp();

        // The seek goes out first and in every state, even stopped. The state asked for afterwards
        // decides about the timer and the buttons.
        EXPECT_EQ(takeCalls(), (QStringList{"seek 64", "getState"}));
        EXPECT_EQ(nowtime.text(), "01:04/02:05");
        EXPECT_EQ(slider1->value(), 64); // where play starts from next
        // The timer starts again for a playing or paused track but not for a stopped one.
        EXPECT_EQ(timer.isActive(), c.timerAfter);
        EXPECT_EQ(buttons(), c.after.enabled.isEmpty() ? before : c.after);
        EXPECT_EQ(decoder.state, c.stateAtRelease);
    }
}

TEST_F(PlayerTest, SeekingBeforeAnyTrackShowsThePositionAndASlashAlone)
{
    player->startUp();
    slider1->setValue(1);
    decoder.calls.clear();
    player->Slider1_MouseUp();
    EXPECT_EQ(takeCalls(), (QStringList{"seek 1", "getState"}));
    // The total time is still empty before the first load, so nothing follows the slash; the
    // position itself is formatted as usual.
    EXPECT_EQ(nowtime.text(), "00:01/");
    EXPECT_FALSE(timer.isActive());
}

TEST_F(PlayerTest, VolumeSendsTheSliderValueForBothChannels)
{
    for (int v : {0, 37, 100}) {
        slider2->setValue(v);
        player->Slider2_Scroll();
        // The same number is sent twice, once for each channel: 37 gives "setVolume 37 37".
        EXPECT_EQ(takeCalls(), QStringList{QStringLiteral("setVolume %1 %1").arg(v)});
    }
}

TEST_F(PlayerTest, ShutdownStopsAndFreesThenMakesNoMoreCalls)
{
    loadTrack();
    player->Command1_Click(0);
    decoder.calls.clear();
    player->shutdown();
    // The decoder is stopped before it is freed.
    EXPECT_EQ(takeCalls(), (QStringList{"stop", "free"}));
    EXPECT_FALSE(timer.isActive());
    EXPECT_TRUE(player->isShutDown());

    // Events that were already on their way reach a player without a decoder.
    player->Timer1_Timer();
    player->Command1_Click(0);
    player->Slider1_MouseUp();
    player->Slider2_Scroll();
    // A second shutdown must not free the decoder again.
    player->shutdown();
    EXPECT_TRUE(decoder.calls.isEmpty());
}

} // namespace

// The model holds what the window shows and announces each change once, as
// it happens: a walk through the transport, the tick, the seek bar, the
// volume and loading, each step with the model's state after it and the
// signals it gave.
TEST_F(PlayerTest, TheModelFollowsEveryOperation)
{
    using Status = PlayerModel::Status;
    const PlayerModel &model = player->model();
    // One list for all the signals, so that the order between different kinds is checked as well.
    QStringList events;
    QObject::connect(&model, &PlayerModel::statusChanged, [&](Status s) {
        events << QStringLiteral("status %1")
                      .arg(QLatin1String(QMetaEnum::fromType<Status>().valueToKey(int(s))));
    });
    QObject::connect(&model, &PlayerModel::trackChanged, [&] {
        // The serial counts good loads. The same path loaded again gets 2, so it is a new track to
        // a listener, and the refused file between the two loads takes no number.
        events << QStringLiteral("track %1 %2").arg(model.track().path).arg(model.track().serial);
    });
    QObject::connect(&model, &PlayerModel::positionChanged,
                     [&](int32_t s) { events << QStringLiteral("position %1").arg(s); });
    QObject::connect(&model, &PlayerModel::volumeChanged,
                     [&](int v) { events << QStringLiteral("volume %1").arg(v); });
    // A tick gives a position alone. Releasing the bar at 30 gives "position 30" and then "seeked
    // 30". Playing from 125, where the model already stands, gives "seeked 125" with no position
    // before it.
    QObject::connect(&model, &PlayerModel::seeked,
                     [&](int32_t s) { events << QStringLiteral("seeked %1").arg(s); });

    lists.strQueue.write(1, kTrack);
    lists.strQueue.write(2, QStringLiteral("/q/bad.mp3"));
    lists.setLngQueueCount(2);
    decoder.refused.insert("/q/bad.mp3");
    decoder.volumeFirst = decoder.volumeSecond = 40;
    // The spaces around the title are there to be trimmed: the model is expected to hold "Song".
    decoder.title = "  Song  ";
    decoder.artist = "Band";

    // The steps build on each other: each starts from the state the one before it left, so they
    // cannot be reordered or run singly.
    const struct
    {
        const char *name;
        std::function<void()> step;
        Status status;
        int32_t position;
        // The complete list of signals the step may give. An empty one means that setting a value
        // the model already holds must stay silent.
        QStringList events;
    } steps[] = {
        {"start-up", [&] { player->startUp(); }, Status::Stopped, 0, {"volume 40"}},
        {"load",
         [&] {
             // Chooses entry 1 by hand, so that the later clicks act on the queue and do not open
             // the prompt.
             lists.lngQueueIndex = 1;
             QString name = kTrack;
             player->Mp3FileOpen(name);
         },
         Status::Stopped,
         0,
         {"track /music/a.mp3 1"}},
        {"play",
         [&] { player->Command1_Click(Player::Play); },
         Status::Playing,
         0,
         {"status Playing"}},
        {"tick",
         [&] {
             decoder.position = 7;
             player->Timer1_Timer();
         },
         Status::Playing,
         7,
         {"position 7"}},
        {"the same second again", [&] { player->Timer1_Timer(); }, Status::Playing, 7, {}},
        {"pause",
         [&] { player->Command1_Click(Player::Pause); },
         Status::Paused,
         7,
         {"status Paused"}},
        {"seek bar held: the thumb moves, the model does not",
         [&] {
             // The thumb goes to 30 while the model stays at 7: a drag is only a proposal until
             // the bar is released.
             player->Slider1_MouseDown();
             slider1->setValue(30);
         },
         Status::Paused,
         7,
         {}},
        {"seek bar released",
         [&] { player->Slider1_MouseUp(); },
         Status::Paused,
         30,
         {"position 30", "seeked 30"}},
        {"resume",
         [&] { player->Command1_Click(Player::Play); },
         Status::Playing,
         30,
         {"status Playing"}},
        {"the track ends by itself",
         [&] {
             // The decoder changes by itself, without a click; the model hears of it through the
             // tick.
             decoder.state = Vbmp3Stopped;
             decoder.position = 125;
             player->Timer1_Timer();
         },
         Status::Stopped,
         125,
         {"status Stopped", "position 125"}},
        {"play from the seek bar's place",
         [&] { player->Command1_Click(Player::Play); },
         Status::Playing,
         125,
         {"seeked 125", "status Playing"}},
        {"stop",
         [&] { player->Command1_Click(Player::Stop); },
         Status::Stopped,
         0,
         {"position 0", "status Stopped"}},
        {"stop again: the buttons are set again, nothing changed",
         [&] { player->Command1_Click(Player::Stop); },
         Status::Stopped,
         0,
         {}},
        {"volume",
         [&] {
             slider2->setValue(70);
             player->Slider2_Scroll();
         },
         Status::Stopped,
         0,
         {"volume 70"}},
        {"next onto a file that fails: the play fails, the buttons stay",
         [&] {
             // Play brings the model to Playing, and its signals are then dropped so that the list
             // shows those of next alone. Next stops the decoder and fails to play, yet the model
             // stays at Playing until the tick in the following step.
             player->Command1_Click(Player::Play);
             events.clear();
             player->Command1_Click(Player::Next);
         },
         Status::Playing,
         0,
         {}},
        {"the tick finds the decoder stopped",
         [&] { player->Timer1_Timer(); },
         Status::Stopped,
         0,
         {"status Stopped"}},
        {"previous loads the first entry again: a new track",
         [&] { player->Command1_Click(Player::Previous); },
         Status::Playing,
         0,
         {"track /music/a.mp3 2", "status Playing"}},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.name);
        // Cleared before the step, so that a signal counts for the step that caused it.
        events.clear();
        s.step();
        EXPECT_EQ(events, s.events);
        EXPECT_EQ(model.status(), s.status);
        EXPECT_EQ(model.position(), s.position);
    }
    EXPECT_TRUE(model.hasTrack());
    // The track is that of the last good load; the refused "/q/bad.mp3" has left no trace in the
    // model.
    EXPECT_EQ(model.track().path, kTrack);
    EXPECT_EQ(model.track().lengthSec, 125);
    EXPECT_EQ(model.track().title, QStringLiteral("Song"));
    EXPECT_EQ(model.track().artist, QStringLiteral("Band"));
    EXPECT_EQ(model.volume(), 70);
    // What the time display shows is the model's position.
    EXPECT_EQ(nowtime.text(), "00:00/02:05");
}

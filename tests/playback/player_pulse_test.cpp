// Through the real decoder and a real sound server: a file chosen in the
// scripted open dialog plays into the PulseAudio null sink, is heard on the
// sink's monitor, ends, and the player stands stopped. Needs the server that
// scripts/with-pulse.sh starts.
#include "common/monitorrecording.h"
#include "common/playerwindow.h"
#include "common/scripteddialogs.h"
#include "engine/mp3engine.h"
#include "lists/tracklist.h"
#include "playback/player.h"
#include "sound/systemoutput.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QWidget>
#include <thread>

namespace {

TEST(PlayerThroughTheSoundServer, OpenPlayHearEndStopped)
{
    const char *sink = std::getenv("VEXA_PULSE_SINK");
    if (!sink || !*sink)
        GTEST_SKIP() << "no private PulseAudio server (run under scripts/with-pulse.sh)";
    const QString file = QStringLiteral(VEXA_FIXTURES_DIR "/cbr.mp3"); // 3 s, 440 Hz
    ASSERT_TRUE(QFileInfo::exists(file)) << file.toStdString();

    PlayerWindow w;

    // Started before the decoder starts its threads: a sanitizer build cannot
    // fork a multi-threaded process.
    MonitorRecorder recorder;
    ASSERT_TRUE(recorder.start(QLatin1String(sink)));
    // Listening before the sound starts: an idle null sink's monitor gives
    // silence, so the first bytes mean the recording stream is connected. (A
    // sink renders ahead by its latency, and its monitor hands that on at
    // once, to whoever listens then.)
    QElapsedTimer listening;
    listening.start();
    while (recorder.bytes() == 0 && listening.elapsed() < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_GT(recorder.bytes(), 0) << "parec gave nothing";

    Mp3Engine engine(makeSystemOutput);
    TrackLists lists;
    ScriptedDialog dialog;
    RecordingMsgBox msgBox;
    Player player(engine, lists, dialog, msgBox, w.controls());
    QObject::connect(&w.timer, &QTimer::timeout, [&] { player.Timer1_Timer(); });

    player.startUp();
    EXPECT_TRUE(msgBox.texts.isEmpty()) << msgBox.texts.join('|').toStdString();

    dialog.answers.push_back(file);
    player.Command1_Click(0);
    EXPECT_EQ(dialog.opens, 1);
    EXPECT_TRUE(msgBox.texts.isEmpty()) << msgBox.texts.join('|').toStdString();
    EXPECT_EQ(w.window.windowTitle(), file);
    EXPECT_EQ(player.lngTotalSec(), 3);
    EXPECT_EQ(w.slider1->maximum(), 3);
    EXPECT_FALSE(w.command1[0]->isEnabled());
    EXPECT_TRUE(w.command2->isEnabled());
    EXPECT_TRUE(w.timer.isActive());

    // The tick notices the end of the track by itself.
    QElapsedTimer clock;
    clock.start();
    int maxPosition = 0;
    while (w.timer.isActive() && clock.elapsed() < 20000) {
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
        maxPosition = std::max(maxPosition, w.slider1->value());
    }
    EXPECT_FALSE(w.timer.isActive()) << "the track did not end";
    EXPECT_GE(clock.elapsed(), 2000); // it really played, not just skipped
    int32_t position = -1;
    EXPECT_EQ(engine.vbmp3_getState(&position), Vbmp3Stopped);
    EXPECT_TRUE(w.command1[0]->isEnabled());
    EXPECT_FALSE(w.command1[1]->isEnabled());
    EXPECT_FALSE(w.command1[2]->isEnabled());
    EXPECT_EQ(w.window.focusWidget(), w.command1[0]);
    EXPECT_GE(maxPosition, 2);
    EXPECT_TRUE(w.nowtime.text().endsWith(QStringLiteral("/00:03")))
        << w.nowtime.text().toStdString();

    const QByteArray recorded = recorder.stop();
    // The tone peaks at -6 dBFS (16384) at the decoder's start-up volume; an
    // RMS near the tone's over the whole recording means most of it sounded.
    const Loudness l = measure(recorded);
    EXPECT_GT(recorded.size(), 44100 * 4 * 2); // at least two seconds recorded
    EXPECT_GT(l.peak, 8000);
    EXPECT_GT(l.rms, 3000.0);

    player.shutdown();
}

} // namespace

// The sound server goes away while a track plays, killed or quitting cleanly:
// the engine must neither hang nor spin, the track stops, playing fails
// cleanly while there is no server, and once a server is back the next
// vbmp3_play plays again, audibly. The test runs its own PulseAudio server
// (tests/common/pulse_supervisor.sh), not the shared one.
#include "common/monitorrecording.h"
#include "engine/callwatchdog.h"
#include "engine/mp3engine.h"
#include "sound/systemoutput.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <QFile>
#include <QTemporaryDir>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// The supervisor script, spoken to one line at a time.
class PulseSupervisor
{
public:
    explicit PulseSupervisor(const std::string &dir)
    {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, in[1]);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        const std::string script =
            std::string(VEXA_SOURCE_DIR) + "/tests/common/pulse_supervisor.sh";
        const char *argv[] = {"bash", script.c_str(), dir.c_str(), nullptr};
        if (posix_spawnp(&m_pid, "bash", &fa, nullptr, const_cast<char **>(argv), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        ::close(out[1]);
        m_to = in[1];
        m_from = out[0];
    }
    ~PulseSupervisor()
    {
        if (m_to >= 0)
            ::close(m_to); // end of input: the script stops its server and ends
        if (m_pid > 0)
            waitpid(m_pid, nullptr, 0);
        if (m_from >= 0)
            ::close(m_from);
    }

    // Sends one command; its answer, or empty text when none came in time.
    std::string ask(const std::string &command, std::chrono::seconds limit = 15s)
    {
        const std::string line = command + "\n";
        if (m_pid <= 0 || ::write(m_to, line.data(), line.size()) != ssize_t(line.size()))
            return {};
        std::string answer;
        const auto end = Clock::now() + limit;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            if (left.count() <= 0)
                return {};
            pollfd p{m_from, POLLIN, 0};
            if (::poll(&p, 1, int(left.count())) <= 0)
                continue;
            char c = 0;
            if (::read(m_from, &c, 1) != 1)
                return {};
            if (c == '\n')
                return answer;
            answer += c;
        }
    }

private:
    pid_t m_pid = -1;
    int m_to = -1;
    int m_from = -1;
};

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

// CPU time the whole process uses over `wall` of waiting, polling the state
// as the player's timer does.
double cpuWhilePolling(Mp3Engine &engine, Watchdog &dog, std::chrono::milliseconds wall)
{
    const double c0 = processCpuSeconds();
    const auto end = Clock::now() + wall;
    while (Clock::now() < end) {
        std::this_thread::sleep_for(100ms);
        dog.call("vbmp3_getState", 1s, [&] { return engine.vbmp3_getState(nullptr); });
    }
    return processCpuSeconds() - c0;
}

// Waits for the state to be `want`, up to limit; the state seen last.
int32_t waitForState(Mp3Engine &engine, Watchdog &dog, int32_t want,
                     std::chrono::milliseconds limit, int32_t *pos = nullptr)
{
    const auto end = Clock::now() + limit;
    int32_t s = -1;
    int32_t p = 0;
    do {
        s = dog.call("vbmp3_getState", 1s, [&] { return engine.vbmp3_getState(&p); });
        EXPECT_TRUE(s == Vbmp3Stopped || s == Vbmp3Playing || s == Vbmp3Paused) << s;
        if (s == want)
            break;
        std::this_thread::sleep_for(20ms);
    } while (Clock::now() < end);
    if (pos)
        *pos = p;
    return s;
}

// The engine talks to the server this test starts in dir only, and finds
// no ALSA device to fall back on while it is gone.
void useOnlyTheServerIn(const std::string &dir)
{
    const std::string alsaConf = dir + "/asound.conf";
    std::ofstream(alsaConf).put('\n');
    ::setenv("ALSA_CONFIG_PATH", alsaConf.c_str(), 1);
    ::setenv("PULSE_SERVER", ("unix:" + dir + "/pulse/native").c_str(), 1);
    // libout123 unloads its ALSA module after a failed open, and with it
    // libasound, whose configuration cache would then look leaked.
    void *asound = dlopen("libasound.so.2", RTLD_NOW | RTLD_NODELETE);
    (void)asound;
}

struct Loss
{
    const char *name;
    const char *command; // for the supervisor
    // Paused when the server goes, resumed after: the loss is found only
    // when the engine writes again.
    bool paused;
};

TEST(EngineServerLoss, StopsWithoutHangingAndPlaysAgainOnceAServerIsBack)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string base = dir.path().toStdString();
    useOnlyTheServerIn(base);

    PulseSupervisor server(base);
    const std::string track = std::string(VEXA_FIXTURES_DIR) + "/long.mp3";
    const Loss losses[] = {{"killed while playing", "kill", false},
                           {"quits cleanly while playing", "term", false},
                           {"killed while paused", "kill", true}};
    for (const Loss &loss : losses) {
        SCOPED_TRACE(loss.name);
        ASSERT_EQ(server.ask("start"), "ready");
        Watchdog dog(std::string("sound server ") + loss.name);
        Mp3Engine engine(makeSystemOutput);
        ASSERT_EQ(dog.call("vbmp3_init", 5s, [&] { return engine.vbmp3_init(); }), 1);
        Vbmp3TrackInfo info;
        ASSERT_EQ(
            dog.call("vbmp3_open", 5s, [&] { return engine.vbmp3_open(track.c_str(), &info); }), 1);
        ASSERT_EQ(dog.call("vbmp3_play", 5s, [&] { return engine.vbmp3_play(); }), 1);
        int32_t pos = 0;
        // Playing for real: the position moves.
        while (waitForState(engine, dog, Vbmp3Playing, 1s, &pos) == Vbmp3Playing && pos < 1)
            std::this_thread::sleep_for(50ms);
        ASSERT_GE(pos, 1);

        if (loss.paused) {
            dog.call("vbmp3_pause", 1s, [&] { engine.vbmp3_pause(); });
            ASSERT_EQ(engine.vbmp3_getState(nullptr), Vbmp3Paused);
        }
        ASSERT_EQ(server.ask(loss.command), "gone");
        if (loss.paused) {
            EXPECT_EQ(waitForState(engine, dog, Vbmp3Paused, 500ms), Vbmp3Paused);
            dog.call("vbmp3_restart", 1s, [&] { engine.vbmp3_restart(); });
        }
        // The other calls go on returning at once while the track dies.
        dog.call("vbmp3_setVolume", 1s, [&] { engine.vbmp3_setVolume(60, 60); });
        dog.call("vbmp3_seek", 1s, [&] { engine.vbmp3_seek(30); });
        const auto lost = Clock::now();
        const double cpuRightAfter = cpuWhilePolling(engine, dog, 1000ms);
        EXPECT_EQ(waitForState(engine, dog, Vbmp3Stopped, 5s), Vbmp3Stopped)
            << "still reported as playing with no server";
        const std::chrono::duration<double> toStop = Clock::now() - lost;
        // No busy loop: the engine sleeps while there is nothing it can do.
        const double cpuStopped = cpuWhilePolling(engine, dog, 1000ms);
        std::printf("server %s: stopped %.2f s after, CPU %.3f s in the first second, "
                    "%.3f s in a second stopped\n",
                    loss.name, toStop.count(), cpuRightAfter, cpuStopped);
        EXPECT_LT(cpuRightAfter, 0.3);
        EXPECT_LT(cpuStopped, 0.1);

        // With no server, playing fails and leaves the engine stopped.
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(dog.call("vbmp3_play", 5s, [&] { return engine.vbmp3_play(); }), 0);
            EXPECT_EQ(engine.vbmp3_getState(nullptr), Vbmp3Stopped);
        }
        dog.call("vbmp3_pause", 1s, [&] { engine.vbmp3_pause(); });
        dog.call("vbmp3_stop", 1s, [&] { engine.vbmp3_stop(); });

        // A server again, at the same address: the next play uses it.
        ASSERT_EQ(server.ask("start"), "ready");
        ASSERT_EQ(dog.call("vbmp3_play", 5s, [&] { return engine.vbmp3_play(); }), 1);
        EXPECT_EQ(engine.vbmp3_getState(nullptr), Vbmp3Playing);
        // The sound reaches the new server's sink (its monitor takes a moment
        // to start: only the last second is measured).
        const std::string rec = base + "/recorded.raw";
        ASSERT_EQ(server.ask("record 4 " + rec), "recorded");
        QFile f(QString::fromStdString(rec));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray pcm = f.readAll();
        const qsizetype second = MonitorRecorder::kRate * 4;
        ASSERT_GE(pcm.size(), second) << "the monitor recorded less than a second";
        EXPECT_GT(measure(pcm.right(second)).rms, 1000)
            << "nothing heard after the server came back";
        EXPECT_EQ(waitForState(engine, dog, Vbmp3Playing, 1s), Vbmp3Playing);

        dog.call("vbmp3_stop", 1s, [&] { engine.vbmp3_stop(); });
        dog.call("vbmp3_free", 5s, [&] { engine.vbmp3_free(); });
        ASSERT_EQ(server.ask("kill"), "gone");
    }
}

// Paused, the server dies and comes back before the user resumes: the
// resume plays on from where the pause began, on the new server, at the
// first press (it used to stop and rewind instead).
TEST(EngineServerLoss, ResumesOnANewServerAfterALossWhilePaused)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string base = dir.path().toStdString();
    useOnlyTheServerIn(base);

    PulseSupervisor server(base);
    ASSERT_EQ(server.ask("start"), "ready");
    Watchdog dog("sound server restarted while paused");
    Mp3Engine engine(makeSystemOutput);
    ASSERT_EQ(dog.call("vbmp3_init", 5s, [&] { return engine.vbmp3_init(); }), 1);
    const std::string track = std::string(VEXA_FIXTURES_DIR) + "/long.mp3";
    Vbmp3TrackInfo info;
    ASSERT_EQ(dog.call("vbmp3_open", 5s, [&] { return engine.vbmp3_open(track.c_str(), &info); }),
              1);
    ASSERT_EQ(dog.call("vbmp3_play", 5s, [&] { return engine.vbmp3_play(); }), 1);
    int32_t pos = 0;
    while (waitForState(engine, dog, Vbmp3Playing, 1s, &pos) == Vbmp3Playing && pos < 2)
        std::this_thread::sleep_for(50ms);
    ASSERT_GE(pos, 2);
    dog.call("vbmp3_pause", 1s, [&] { engine.vbmp3_pause(); });
    int32_t pausedAt = -1;
    ASSERT_EQ(engine.vbmp3_getState(&pausedAt), Vbmp3Paused);

    ASSERT_EQ(server.ask("kill"), "gone");
    ASSERT_EQ(server.ask("start"), "ready");
    dog.call("vbmp3_restart", 5s, [&] { engine.vbmp3_restart(); });
    int32_t resumedAt = -1;
    EXPECT_EQ(waitForState(engine, dog, Vbmp3Playing, 1s, &resumedAt), Vbmp3Playing);
    EXPECT_GE(resumedAt, pausedAt) << "the resume went back to the start";
    const std::string rec = base + "/recorded.raw";
    ASSERT_EQ(server.ask("record 3 " + rec), "recorded");
    QFile f(QString::fromStdString(rec));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray pcm = f.readAll();
    const qsizetype second = MonitorRecorder::kRate * 4;
    ASSERT_GE(pcm.size(), second);
    EXPECT_GT(measure(pcm.right(second)).rms, 1000) << "nothing heard after the resume";
    EXPECT_EQ(waitForState(engine, dog, Vbmp3Playing, 1s, &resumedAt), Vbmp3Playing);
    EXPECT_GT(resumedAt, pausedAt);

    dog.call("vbmp3_stop", 1s, [&] { engine.vbmp3_stop(); });
    dog.call("vbmp3_free", 5s, [&] { engine.vbmp3_free(); });
    ASSERT_EQ(server.ask("kill"), "gone");
}

// Playing, the server dies and another answers at the same address within a
// few seconds (PipeWire restarted by an update): the track plays on from
// about where it was heard, on the new server, without a press. (With no
// server back it stops, as above.)
TEST(EngineServerLoss, PlaysOnFromThePlaceHeardWhenAServerAnswersAgain)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string base = dir.path().toStdString();
    useOnlyTheServerIn(base);

    PulseSupervisor server(base);
    const std::string track = std::string(VEXA_FIXTURES_DIR) + "/long.mp3";
    for (const char *loss : {"kill", "term"}) {
        SCOPED_TRACE(loss);
        ASSERT_EQ(server.ask("start"), "ready");
        Watchdog dog(std::string("sound server restarted while playing: ") + loss);
        Mp3Engine engine(makeSystemOutput);
        ASSERT_EQ(dog.call("vbmp3_init", 5s, [&] { return engine.vbmp3_init(); }), 1);
        Vbmp3TrackInfo info;
        ASSERT_EQ(
            dog.call("vbmp3_open", 5s, [&] { return engine.vbmp3_open(track.c_str(), &info); }), 1);
        ASSERT_EQ(dog.call("vbmp3_play", 5s, [&] { return engine.vbmp3_play(); }), 1);
        int32_t pos = 0;
        while (waitForState(engine, dog, Vbmp3Playing, 1s, &pos) == Vbmp3Playing && pos < 2)
            std::this_thread::sleep_for(50ms);
        ASSERT_GE(pos, 2);

        ASSERT_EQ(server.ask(loss), "gone");
        ASSERT_EQ(server.ask("start"), "ready");
        const std::string rec = base + "/recorded.raw";
        ASSERT_EQ(server.ask("record 3 " + rec), "recorded");
        int32_t after = -1;
        EXPECT_EQ(waitForState(engine, dog, Vbmp3Playing, 1s, &after), Vbmp3Playing)
            << "the track ended although a server answered again";
        // On from the place heard: neither back at the start nor skipped
        // ahead (the 3 s recorded, the restart and a second of slack).
        EXPECT_GE(after, pos + 2) << "it went back";
        EXPECT_LE(after, pos + 10) << "it skipped ahead";
        QFile f(QString::fromStdString(rec));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray pcm = f.readAll();
        const qsizetype second = MonitorRecorder::kRate * 4;
        ASSERT_GE(pcm.size(), second);
        EXPECT_GT(measure(pcm.right(second)).rms, 1000) << "nothing heard on the new server";

        dog.call("vbmp3_stop", 1s, [&] { engine.vbmp3_stop(); });
        dog.call("vbmp3_free", 5s, [&] { engine.vbmp3_free(); });
        ASSERT_EQ(server.ask("kill"), "gone");
    }
}

} // namespace

// The real engine into a real sound server: the private PulseAudio null sink
// that scripts/with-pulse.sh starts. Its monitor is recorded with parec; the
// tone must be there while playing, and silence after a pause and after the
// end of the track.
#include "common/fakeoutput.h"
#include "common/monitorrecording.h"
#include "engine/mp3engine.h"
#include "sound/systemoutput.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <signal.h>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

TEST(EnginePulse, ToneIsHeardThenSilenceAfterPauseAndAfterTheEnd)
{
    if (pulseSink().isEmpty())
        GTEST_SKIP() << "needs the null sink of scripts/with-pulse.sh";
    MonitorRecorder rec;
    ASSERT_TRUE(rec.start(pulseSink(), 10));
    ASSERT_TRUE(waitUntil([&] { return rec.bytes() > 0; })) << "parec records nothing";

    Mp3Engine engine(makeSystemOutput);
    ASSERT_EQ(engine.vbmp3_init(), 1);
    Vbmp3TrackInfo info;
    const std::string file = std::string(VEXA_FIXTURES_DIR) + "/long.mp3";
    ASSERT_EQ(engine.vbmp3_open(file.c_str(), &info), 1);
    ASSERT_EQ(engine.vbmp3_play(), 1);
    int32_t pos = 0;
    ASSERT_TRUE(waitUntil([&] { return engine.vbmp3_getState(&pos) == 1 && pos >= 1; }));
    std::this_thread::sleep_for(500ms);

    const auto paused = Clock::now();
    engine.vbmp3_pause();
    std::this_thread::sleep_for(700ms);
    const auto resumed = Clock::now();
    engine.vbmp3_seek(info.lengthSec - 2);
    engine.vbmp3_restart();
    ASSERT_TRUE(waitUntil([&] { return engine.vbmp3_getState(&pos) == 0; }, 20s));
    const auto ended = Clock::now();
    std::this_thread::sleep_for(600ms);
    rec.stop();

    std::printf("monitor RMS: playing %.0f, paused %.0f, resumed %.0f, after end %.0f\n",
                rec.rms(paused - 400ms, paused), rec.rms(paused + 150ms, resumed),
                rec.rms(resumed + 300ms, resumed + 1200ms), rec.rms(ended + 150ms, ended + 600ms));
    // The fixture's tone is at -6 dB: an RMS of about 11000.
    EXPECT_GT(rec.rms(paused - 400ms, paused), 3000) << "no tone while playing";
    EXPECT_LT(rec.rms(paused + 150ms, resumed), 30) << "sound after pause";
    EXPECT_GT(rec.rms(resumed + 300ms, resumed + 1200ms), 3000) << "no tone after resume";
    EXPECT_LT(rec.rms(ended + 150ms, ended + 600ms), 30) << "sound after the end";
    EXPECT_EQ(pos, 0);
    engine.vbmp3_free();
}

// The threads of this process, by id, with their names.
std::map<pid_t, std::string> threads()
{
    std::map<pid_t, std::string> found;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        found[pid_t(std::stol(entry.path().filename().string()))] = name;
    }
    return found;
}

std::atomic<int> g_stallMs{0};

// Holds up the thread it runs on, as a machine under load may.
void stallThisThread(int)
{
    const int saved = errno;
    const int ms = g_stallMs.load();
    timespec t{ms / 1000, long(ms % 1000) * 1'000'000};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
    errno = saved;
}

// The engine's worker is held up for longer than the server's buffer lasts:
// the stream runs dry and the server waits. Once the worker is back, the
// track plays on from where it ran dry and ends as usual, later by the time
// it was held up; it is never taken for lost, and its position never runs
// ahead of what can have been heard.
TEST(EnginePulse, AnUnderrunDelaysTheTrackAndLosesNothing)
{
    if (pulseSink().isEmpty())
        GTEST_SKIP() << "needs the null sink of scripts/with-pulse.sh";
    MonitorRecorder rec;
    ASSERT_TRUE(rec.start(pulseSink(), 10));
    ASSERT_TRUE(waitUntil([&] { return rec.bytes() > 0; })) << "parec records nothing";
    struct sigaction action = {};
    action.sa_handler = &stallThisThread;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR2, &action, nullptr), 0);

    const auto before = threads();
    Mp3Engine engine(makeSystemOutput);
    ASSERT_EQ(engine.vbmp3_init(), 1);
    Vbmp3TrackInfo info;
    const std::string file = std::string(VEXA_FIXTURES_DIR) + "/long.mp3";
    ASSERT_EQ(engine.vbmp3_open(file.c_str(), &info), 1);
    const int32_t from = info.lengthSec - 10;
    engine.vbmp3_seek(from);
    const auto started = Clock::now();
    ASSERT_EQ(engine.vbmp3_play(), 1);
    // The worker is the thread the engine started that is not libpulse's.
    pid_t worker = 0;
    for (const auto &[tid, name] : threads())
        if (!before.count(tid) && name != "threaded-ml")
            worker = tid;
    ASSERT_NE(worker, 0);
    int32_t pos = 0;
    ASSERT_TRUE(waitUntil([&] { return engine.vbmp3_getState(&pos) == 1 && pos >= from + 1; }));

    // Longer than all the output holds ahead of what is heard: its own
    // reserve (2 s) and the server's buffer (1.5 s at most), so that the
    // stream runs dry for a second and a half at least.
    constexpr auto kStall = 5000ms;
    g_stallMs = int(kStall.count());
    const auto stalled = Clock::now();
    ASSERT_EQ(syscall(SYS_tgkill, getpid(), worker, SIGUSR2), 0);
    bool ahead = false;
    int32_t state = 1;
    while (state == 1 && Clock::now() < stalled + 20s) {
        std::this_thread::sleep_for(50ms);
        state = engine.vbmp3_getState(&pos);
        // A sink renders ahead by its latency; never by seconds.
        const std::chrono::duration<double> played = Clock::now() - started;
        ahead = ahead || (state == 1 && pos > from + played.count() + 2);
    }
    const auto ended = Clock::now();
    std::this_thread::sleep_for(300ms);
    rec.stop();

    const std::chrono::duration<double> took = ended - stalled;
    const double left =
        double(info.lengthSec - from) - std::chrono::duration<double>(stalled - started).count();
    const double heard = rec.loudSeconds(3000);
    std::printf("held up %.1f s with %.1f s left: ended %.2f s later; %.2f s of sound heard in "
                "all, from %d s of a %d s track\n",
                kStall.count() / 1000.0, left, took.count(), heard, from, info.lengthSec);
    EXPECT_EQ(state, 0) << "the track did not end";
    EXPECT_FALSE(ahead) << "the position ran ahead of the sound";
    // Nothing lost, nothing twice: all that was left is heard, whatever the
    // hold-up; the track's length is in whole seconds.
    EXPECT_GE(heard, double(info.lengthSec - from) - 0.3);
    EXPECT_LE(heard, double(info.lengthSec - from) + 1.3);
    // The end waited for it: the hold-up outlasted what the output held by
    // a second and a half at least.
    EXPECT_GE(took.count(), left + 0.5);
    engine.vbmp3_free();
    signal(SIGUSR2, SIG_DFL);
}

} // namespace

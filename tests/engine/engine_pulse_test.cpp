// The real engine into a real sound server: the private PulseAudio null sink
// that scripts/with-pulse.sh starts. Its monitor is recorded with parec; the
// tone must be there while playing, and silence after a pause and after the
// end of the track. The recording is judged by its own samples, which the
// sink renders in real time, not by when parec hands them over: on a busy
// machine that comes late and in bursts.
#include "common/fakeoutput.h"
#include "common/monitorrecording.h"
#include "engine/mp3engine.h"
#include "sound/systemoutput.h"

#include <algorithm>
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
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// The recording in stretches of its windows, in the order rendered: loud
// ones (RMS above loud), and the rest. Loud stretches less than `bridge`
// apart are taken as one (a short underrun on a busy machine).
struct Stretch
{
    bool loud = false;
    double seconds = 0;
    // The loudest of its windows; for the rest, apart from the two at either
    // end (the ramp in and out).
    double loudestRms = 0;
};

std::vector<Stretch> stretches(const std::vector<MonitorRecorder::Window> &windows, double loud,
                               double bridge)
{
    const double windowSec =
        windows.size() > 1
            ? double(windows[1].firstFrame - windows[0].firstFrame) / MonitorRecorder::kRate
            : 0.01;
    std::vector<Stretch> out;
    std::vector<std::vector<double>> levels;
    for (const auto &w : windows) {
        const bool isLoud = w.rms > loud;
        if (out.empty() || out.back().loud != isLoud) {
            out.push_back({isLoud, 0, 0});
            levels.emplace_back();
        }
        out.back().seconds += windowSec;
        levels.back().push_back(w.rms);
    }
    for (size_t i = 0; i < out.size(); ++i) {
        const size_t edge = out[i].loud ? 0 : 2;
        for (size_t k = edge; k + edge < levels[i].size(); ++k)
            out[i].loudestRms = std::max(out[i].loudestRms, levels[i][k]);
    }
    std::vector<Stretch> merged;
    for (size_t i = 0; i < out.size(); ++i) {
        if (!out[i].loud && !merged.empty() && i + 1 < out.size() && out[i].seconds < bridge) {
            merged.back().seconds += out[i].seconds + out[i + 1].seconds;
            merged.back().loudestRms = std::max(merged.back().loudestRms, out[i + 1].loudestRms);
            ++i;
            continue;
        }
        merged.push_back(out[i]);
    }
    return merged;
}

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
    // The fixture's tone is at -6 dB: an RMS of about 11000; silence is
    // below 30, the ramps of a pause or an end in between.
    constexpr double kLoud = 3000;
    constexpr double kQuiet = 30;
    ASSERT_TRUE(waitUntil([&] { return rec.loudSeconds(kLoud) >= 0.5; }, 10s))
        << "no tone while playing";

    const auto paused = Clock::now();
    engine.vbmp3_pause();
    std::this_thread::sleep_for(700ms); // the user's pause
    const auto resumed = Clock::now();
    engine.vbmp3_seek(info.lengthSec - 2);
    engine.vbmp3_restart();
    ASSERT_TRUE(waitUntil([&] { return engine.vbmp3_getState(&pos) == 0; }, 20s));
    const auto ended = Clock::now();
    // What was rendered until half a second after the last of the tone.
    const auto endHeard = [&] {
        const auto parts = stretches(rec.windows(), kLoud, 0.3);
        return parts.size() >= 2 && !parts.back().loud && parts.back().seconds >= 0.5 &&
               std::count_if(parts.begin(), parts.end(), [](auto &p) { return p.loud; }) >= 2;
    };
    EXPECT_TRUE(waitUntil(endHeard, 10s)) << "the recording never showed the end";
    rec.stop();

    // Silence (or nothing yet), the tone, the pause's silence, the last two
    // seconds of the track, silence.
    auto parts = stretches(rec.windows(), kLoud, 0.3);
    if (!parts.empty() && !parts.front().loud)
        parts.erase(parts.begin());
    std::string shape;
    for (const auto &p : parts) {
        char line[64];
        std::snprintf(line, sizeof line, " %s %.2f s (max %.0f)", p.loud ? "loud" : "quiet",
                      p.seconds, p.loudestRms);
        shape += line;
    }
    std::printf("monitor:%s\n", shape.c_str());
    ASSERT_EQ(parts.size(), 4u) << shape;
    const std::chrono::duration<double> pauseLasted = resumed - paused;
    EXPECT_TRUE(parts[0].loud && parts[0].seconds >= 0.5) << "no tone while playing:" << shape;
    // The pause silences at once: its silence lasts as long as the pause did,
    // less the time the pause took to reach the server, more the time the
    // resumed sound did (a pause that let the server's buffer play out would
    // be short by 0.6 s at least).
    EXPECT_FALSE(parts[1].loud);
    EXPECT_GE(parts[1].seconds, pauseLasted.count() - 0.3) << "sound after the pause:" << shape;
    EXPECT_LT(parts[1].loudestRms, kQuiet) << "sound during the pause:" << shape;
    // The resume played the seek target on to the end: two seconds (the
    // track's length is in whole seconds).
    EXPECT_TRUE(parts[2].loud);
    EXPECT_GE(parts[2].seconds, 1.5) << "no tone after the resume:" << shape;
    EXPECT_LE(parts[2].seconds, 3.1) << shape;
    EXPECT_FALSE(parts[3].loud);
    EXPECT_LT(parts[3].loudestRms, kQuiet) << "sound after the end:" << shape;
    // And the end was not reported before it could have been heard.
    EXPECT_GE(std::chrono::duration<double>(ended - resumed).count(), 1.5);
    EXPECT_EQ(pos, 0);
    engine.vbmp3_free();
}

// The place heard in microseconds follows the sound between the worker's
// once-a-second reports: two reads some time apart differ by that time,
// not by whole seconds; it agrees with the whole seconds of getState; it
// stands still while paused and goes on from there; a seek moves it to the
// target; a stop puts it at 0.
TEST(EnginePulse, ThePlaceHeardFollowsTheSound)
{
    if (pulseSink().isEmpty())
        GTEST_SKIP() << "needs the null sink of scripts/with-pulse.sh";
    Mp3Engine engine(makeSystemOutput);
    ASSERT_EQ(engine.vbmp3_init(), 1);
    Vbmp3TrackInfo info;
    const std::string file = std::string(VEXA_FIXTURES_DIR) + "/long.mp3";
    ASSERT_EQ(engine.vbmp3_open(file.c_str(), &info), 1);
    EXPECT_EQ(engine.positionUs(), 0);
    ASSERT_EQ(engine.vbmp3_play(), 1);
    int32_t pos = 0;
    ASSERT_TRUE(waitUntil([&] { return engine.vbmp3_getState(&pos) == 1 && pos >= 1; }));

    // Reads 0.37 s apart, each timed by the clock between the two reads.
    const auto us = [](Clock::duration d) {
        return double(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
    };
    std::vector<double> apart;
    std::vector<int64_t> seen;
    for (int i = 0; i < 8; ++i) {
        const auto t0 = Clock::now();
        const int64_t a = engine.positionUs();
        std::this_thread::sleep_for(370ms);
        const auto t1 = Clock::now();
        const int64_t b = engine.positionUs();
        int32_t sec = 0;
        ASSERT_EQ(engine.vbmp3_getState(&sec), 1);
        const int64_t c = engine.positionUs();
        // The whole seconds lag a little behind the fine place, never by a
        // second or more.
        EXPECT_LE(int64_t(sec) * 1'000'000, c + 100'000) << sec << " s against " << c << " us";
        EXPECT_GT(int64_t(sec + 2) * 1'000'000, c) << sec << " s against " << c << " us";
        apart.push_back(double(b - a) - us(t1 - t0));
        seen.push_back(a % 1'000'000);
        seen.push_back(b % 1'000'000);
    }
    std::string text;
    for (double d : apart)
        text += " " + std::to_string(int(d / 1000)) + " ms";
    std::printf("fine place less the clock over 0.37 s:%s\n", text.c_str());
    // An anchor that moves by the output's own timing may jitter by tens of
    // milliseconds; a place in whole seconds is off by up to a second.
    int near = 0;
    for (double d : apart)
        near += std::abs(d) < 80'000 ? 1 : 0;
    EXPECT_GE(near, 6) << text;
    // Not whole seconds: the parts below the second are spread out.
    std::sort(seen.begin(), seen.end());
    EXPECT_GT(std::unique(seen.begin(), seen.end()) - seen.begin(), 12);

    engine.vbmp3_pause();
    const int64_t paused = engine.positionUs();
    std::this_thread::sleep_for(300ms);
    EXPECT_NEAR(double(engine.positionUs()), double(paused), 100'000);
    const int64_t held = engine.positionUs();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(engine.positionUs(), held) << "the place moved while paused";
    engine.vbmp3_restart();
    ASSERT_TRUE(waitUntil([&] { return engine.positionUs() > held + 200'000; }));
    EXPECT_LT(engine.positionUs(), held + 1'500'000);

    engine.vbmp3_seek(40);
    EXPECT_EQ(engine.positionUs(), 40'000'000) << "the target is shown at once";
    ASSERT_TRUE(waitUntil([&] { return engine.positionUs() > 40'200'000; }));
    EXPECT_LT(engine.positionUs(), 41'500'000);

    engine.vbmp3_stop();
    EXPECT_EQ(engine.positionUs(), 0);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(engine.positionUs(), 0);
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
        ahead =
            ahead || (state == 1 && double(engine.positionUs()) / 1e6 > from + played.count() + 2);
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

// Thousands of random calls on the real engine, as a restless user would make
// them, with tracks running to their end in between: part of the run plays
// into the private PulseAudio null sink, the rest into an output that plays
// faster than real time so that many tracks end on their own. Every call must
// return within a bound (a watchdog ends the run with the seed and the last
// calls if one does not), and the reported state must always make sense.
//
// The random seed is printed; VEXA_SOAK_SEED=<n> repeats a run, and
// VEXA_SOAK_SCALE=<factor> makes it longer or shorter.
#include "common/nulloutputbase.h"
#include "engine/callwatchdog.h"
#include "engine/mp3engine.h"
#include "sound/systemoutput.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// A device that plays `speed` times faster than real time: it holds a tenth
// of a second of sound and takes more as its clock plays what it holds.
class FastOutput : public NullOutputBase
{
public:
    explicit FastOutput(double speed) : m_speed(speed) {}

    bool start(long rate, int channels) override
    {
        if (!m_open || rate <= 0 || channels <= 0)
            return false;
        m_rate = rate;
        m_frameBytes = 2 * size_t(channels);
        m_started = true;
        m_queued = 0;
        m_last = Clock::now();
        return true;
    }
    size_t play(const int16_t *, size_t bytes) override
    {
        if (!m_started)
            return 0;
        update();
        const long room = std::max(0L, m_rate / 10 - m_queued);
        const long frames = std::min(long(bytes / m_frameBytes), room);
        m_queued += frames;
        return size_t(frames) * m_frameBytes;
    }
    long queuedFrames() override
    {
        update();
        return m_queued;
    }
    void drop() override { m_queued = 0; }
    void drain() override
    {
        update();
        if (m_queued > 0 && m_rate > 0)
            std::this_thread::sleep_for(
                std::chrono::duration<double>(m_queued / (m_rate * m_speed)));
        m_queued = 0;
    }
    void stop() override
    {
        m_started = false;
        m_queued = 0;
    }
    void close() override
    {
        stop();
        m_open = false;
    }

private:
    void update()
    {
        const auto now = Clock::now();
        const std::chrono::duration<double> dt = now - m_last;
        const long played = long(dt.count() * m_rate * m_speed);
        if (played > 0) {
            m_queued = std::max(0L, m_queued - played);
            m_last = now;
        }
    }

    double m_speed;
    bool m_started = false;
    long m_rate = 0;
    size_t m_frameBytes = 4;
    long m_queued = 0;
    Clock::time_point m_last;
};

uint32_t soakSeed()
{
    if (const char *s = std::getenv("VEXA_SOAK_SEED"))
        return uint32_t(std::strtoul(s, nullptr, 10));
    return 20261220u;
}

double soakScale()
{
    if (const char *s = std::getenv("VEXA_SOAK_SCALE")) {
        const double f = std::strtod(s, nullptr);
        if (f > 0)
            return f;
    }
    return 1.0;
}

struct Phase
{
    const char *name;
    // Null: the engine's own output on the sound server.
    std::function<std::unique_ptr<AudioOutput>()> makeOutput;
    int commands;
    // How fast a track plays, for the waits between calls.
    double speed;
    // Weights of the kinds of call in Soak::oneCommand, in its order.
    std::vector<int> weights;
};

// Short tracks, so that a seek to near the end is soon followed by the end.
const std::vector<std::string> kTracks = {"cbr.mp3", "vbr.mp3", "mono.mp3", "r22050.mp3",
                                          "r48000.mp3"};
// Files that must not open.
const std::vector<std::string> kBroken = {"wav_named.mp3", "no-such-file.mp3"};

class Soak
{
public:
    Soak(const Phase &phase, uint32_t seed)
        : m_phase(phase), m_rng(seed), m_dog("seed " + std::to_string(seed) +
                                             ": rerun with VEXA_SOAK_SEED=" + std::to_string(seed)),
          m_seed(seed)
    {
        m_engine = phase.makeOutput ? std::make_unique<Mp3Engine>(phase.makeOutput)
                                    : std::make_unique<Mp3Engine>(makeSystemOutput);
    }

    void run()
    {
        init();
        for (int i = 0; i < m_phase.commands && !::testing::Test::HasFatalFailure(); ++i)
            oneCommand();
        call("vbmp3_stop", [&] { m_engine->vbmp3_stop(); });
        call(
            "vbmp3_free", [&] { m_engine->vbmp3_free(); }, kSlowCallLimit);
    }

    int naturalEnds() const { return m_naturalEnds; }
    // Seconds spent in each kind of call.
    std::string timeSpent() const
    {
        std::string out;
        for (const auto &[name, d] : m_timeIn)
            out += " " + name + " " + std::to_string(std::chrono::duration<double>(d).count());
        return out;
    }
    int plays() const { return m_plays; }

private:
    static constexpr auto kCallLimit = std::chrono::milliseconds(2000);
    // Calls that wait for the worker: opening scans the whole file, init
    // connects to the sound server, and play and free wait behind a stop,
    // which on the sound server takes up to about 1.5 s.
    static constexpr auto kSlowCallLimit = std::chrono::milliseconds(5000);

    template <class F>
    auto call(const std::string &what, F f, std::chrono::milliseconds limit = kCallLimit)
        -> decltype(f())
    {
        const auto t0 = Clock::now();
        struct Timed
        {
            Soak &s;
            std::string name;
            Clock::time_point t0;
            ~Timed() { s.m_timeIn[name] += Clock::now() - t0; }
        } timed{*this, what.substr(0, what.find(' ')), t0};
        return m_dog.call(what, limit, f);
    }

    std::string context()
    {
        return "seed " + std::to_string(m_seed) + ", phase " + m_phase.name + ", last calls:\n" +
               m_dog.recent();
    }

    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_rng); }

    void init()
    {
        const Vbmp3Option opt{{20, 10, 5, 0}};
        call("vbmp3_setVbmp3Option", [&] { return m_engine->vbmp3_setVbmp3Option(&opt); });
        const int32_t ok = call(
            "vbmp3_init", [&] { return m_engine->vbmp3_init(); }, kSlowCallLimit);
        ASSERT_EQ(ok, 1) << "no output: " << context();
        m_trackOpen = false;
        m_length = 0;
        m_last = Vbmp3Stopped;
        checkState("after init", {Vbmp3Stopped});
    }

    // The state and position are always sane; `allowed` narrows the state
    // where the call just made decides it.
    void checkState(const char *after, std::initializer_list<int32_t> allowed = {0, 1, 2},
                    bool userStopped = false)
    {
        int32_t pos = -1;
        const int32_t s = m_engine->vbmp3_getState(&pos);
        ASSERT_TRUE(std::find(allowed.begin(), allowed.end(), s) != allowed.end())
            << "state " << s << " " << after << "; " << context();
        ASSERT_GE(pos, 0) << after << "; " << context();
        ASSERT_LE(pos, m_length) << after << "; " << context();
        if (s == Vbmp3Stopped) {
            ASSERT_EQ(pos, 0) << "position while stopped " << after << "; " << context();
        }
        if (m_last == Vbmp3Playing && s == Vbmp3Stopped && !userStopped)
            ++m_naturalEnds;
        m_last = s;
        m_lastPos = pos;
    }

    // Waits as the player's timer does, looking at the state every few
    // milliseconds of track time.
    void wait(int trackMs)
    {
        const auto until =
            Clock::now() + std::chrono::microseconds(long(trackMs * 1000 / m_phase.speed));
        while (Clock::now() < until && !::testing::Test::HasFatalFailure()) {
            std::this_thread::sleep_for(std::chrono::microseconds(long(10000 / m_phase.speed)));
            call("vbmp3_getState", [&] { checkState("while waiting"); });
        }
    }

    void oneCommand()
    {
        std::discrete_distribution<int> kind(m_phase.weights.begin(), m_phase.weights.end());
        // A rare free and init of the whole engine.
        const int k = pick(0, 999) == 0 ? 13 : kind(m_rng);
        switch (k) {
        case 0: // open a track
            openTrack();
            break;
        case 1: { // open a file that is not a track
            const std::string &name = kBroken[size_t(pick(0, int(kBroken.size()) - 1))];
            const std::string path = std::string(VEXA_FIXTURES_DIR) + "/" + name;
            Vbmp3TrackInfo info;
            m_length = 0;
            const int32_t ok = call(
                "vbmp3_open " + name, [&] { return m_engine->vbmp3_open(path.c_str(), &info); },
                kSlowCallLimit);
            ASSERT_EQ(ok, 0) << context();
            m_trackOpen = false;
            checkState("after a failed open", {Vbmp3Stopped}, true);
            break;
        }
        case 2: { // play or resume
            const int32_t ok = call(
                "vbmp3_play", [&] { return m_engine->vbmp3_play(); }, kSlowCallLimit);
            ASSERT_EQ(ok, m_trackOpen ? 1 : 0) << context();
            m_plays += ok;
            // It did play, however soon it ended.
            if (ok)
                m_last = Vbmp3Playing;
            // Playing, or already at the end when it began there.
            checkState("after play", {Vbmp3Stopped, Vbmp3Playing});
            break;
        }
        case 3:
            call("vbmp3_pause", [&] { m_engine->vbmp3_pause(); });
            checkState("after pause", {Vbmp3Stopped, Vbmp3Paused});
            break;
        case 4:
            call("vbmp3_restart", [&] { m_engine->vbmp3_restart(); });
            checkState("after restart", {Vbmp3Stopped, Vbmp3Playing});
            break;
        case 5:
            call("vbmp3_stop", [&] { m_engine->vbmp3_stop(); });
            checkState("after stop", {Vbmp3Stopped}, true);
            break;
        case 6:
            call("vbmp3_close", [&] { m_engine->vbmp3_close(); });
            m_trackOpen = false;
            m_length = 0;
            checkState("after close", {Vbmp3Stopped}, true);
            break;
        case 7: { // seek anywhere, a little outside the track too
            const int32_t to = pick(-2, m_length + 2);
            seek(to);
            break;
        }
        case 8: // seek to the end or just before it
            seek(m_length - pick(0, 1));
            break;
        case 9: { // volume, out of range now and then
            const int32_t v = pick(-10, 110);
            call("vbmp3_setVolume " + std::to_string(v), [&] { m_engine->vbmp3_setVolume(v, v); });
            m_volume = std::clamp(v, 0, 100);
            checkState("after setVolume");
            break;
        }
        case 10: {
            int32_t a = -1, b = -1;
            const int32_t ok =
                call("vbmp3_getVolume", [&] { return m_engine->vbmp3_getVolume(&a, &b); });
            ASSERT_EQ(ok, 1) << context();
            ASSERT_EQ(a, m_volume) << context();
            ASSERT_EQ(b, m_volume) << context();
            break;
        }
        case 11: // let it play a while, up to 0.6 s of track time
            wait(pick(0, 3) ? pick(0, 60) : pick(100, 600));
            break;
        case 12:
            playToTheEnd();
            break;
        case 13:
            call("vbmp3_stop", [&] { m_engine->vbmp3_stop(); });
            call(
                "vbmp3_free", [&] { m_engine->vbmp3_free(); }, kSlowCallLimit);
            checkState("after free", {Vbmp3Stopped}, true);
            init();
            m_engine->vbmp3_setVolume(m_volume, m_volume);
            break;
        }
    }

    void openTrack()
    {
        const std::string &name = kTracks[size_t(pick(0, int(kTracks.size()) - 1))];
        const std::string path = std::string(VEXA_FIXTURES_DIR) + "/" + name;
        Vbmp3TrackInfo info;
        m_length = 0;
        const int32_t ok = call(
            "vbmp3_open " + name, [&] { return m_engine->vbmp3_open(path.c_str(), &info); },
            kSlowCallLimit);
        ASSERT_EQ(ok, 1) << context();
        auto [it, fresh] = m_lengths.emplace(name, info.lengthSec);
        ASSERT_EQ(info.lengthSec, it->second) << "length changed; " << context();
        ASSERT_GT(info.lengthSec, 0) << context();
        m_trackOpen = true;
        m_length = info.lengthSec;
        checkState("after open", {Vbmp3Stopped}, true);
    }

    // Seeks to the last second or the very end, plays, and waits for the
    // track to end by itself.
    void playToTheEnd()
    {
        if (!m_trackOpen)
            openTrack();
        if (::testing::Test::HasFatalFailure())
            return;
        seek(m_length - (pick(0, 3) == 0 ? 1 : 0));
        const int32_t ok = call(
            "vbmp3_play", [&] { return m_engine->vbmp3_play(); }, kSlowCallLimit);
        ASSERT_EQ(ok, 1) << context();
        ++m_plays;
        m_last = Vbmp3Playing;
        checkState("after play near the end", {Vbmp3Stopped, Vbmp3Playing});
        // At most a second and a half of track is left. The engine need not
        // feed a device much faster than real time: give it real seconds too.
        const auto limit =
            Clock::now() + std::chrono::microseconds(long(1.5e6 / m_phase.speed)) + 5s;
        while (m_last != Vbmp3Stopped) {
            ASSERT_LT(Clock::now(), limit) << "the track did not end: state " << m_last << " at "
                                           << m_lastPos << " of " << m_length << "; " << context();
            std::this_thread::sleep_for(std::chrono::microseconds(long(10000 / m_phase.speed)));
            call("vbmp3_getState", [&] { checkState("waiting for the end"); });
            if (::testing::Test::HasFatalFailure())
                return;
        }
    }

    void seek(int32_t to)
    {
        int32_t before = m_engine->vbmp3_getState(nullptr);
        call("vbmp3_seek " + std::to_string(to), [&] { m_engine->vbmp3_seek(to); });
        int32_t pos = -1;
        const int32_t s = m_engine->vbmp3_getState(&pos);
        // Paused, the place is where the seek put it at once.
        if (before == Vbmp3Paused && s == Vbmp3Paused && m_trackOpen) {
            ASSERT_EQ(pos, std::clamp(to, 0, m_length)) << context();
        }
        checkState("after seek");
    }

    const Phase &m_phase;
    std::mt19937 m_rng;
    Watchdog m_dog;
    uint32_t m_seed;
    std::unique_ptr<Mp3Engine> m_engine;
    std::map<std::string, int32_t> m_lengths;
    bool m_trackOpen = false;
    int32_t m_length = 0;
    int32_t m_volume = 100;
    int32_t m_last = Vbmp3Stopped;
    int32_t m_lastPos = 0;
    int m_naturalEnds = 0;
    int m_plays = 0;
    std::map<std::string, Clock::duration> m_timeIn;
};

TEST(EngineSoak, RandomCallsWithTracksEndingInBetween)
{
    if (!std::getenv("PULSE_SERVER"))
        GTEST_SKIP() << "needs the sound server of scripts/with-pulse.sh";
    const uint32_t seed = soakSeed();
    const double scale = soakScale();
    std::printf("soak seed %u (VEXA_SOAK_SEED), scale %g (VEXA_SOAK_SCALE)\n", seed, scale);

    const Phase phases[] = {
        // Opening a track while the sound server plays the last one, and
        // the end of a track there, take more than a second each: fewer of
        // them, and fewer calls, there.
        {"sound server", nullptr, int(500 * scale), 1.0, {1, 1, 4, 10, 10, 2, 1, 8, 4, 8, 2, 3, 1}},
        {"fast output",
         [] { return std::make_unique<FastOutput>(25.0); },
         int(9500 * scale),
         25.0,
         {8, 1, 16, 10, 10, 5, 3, 8, 6, 8, 2, 12, 3}},
    };
    int total = 0;
    for (const Phase &phase : phases) {
        SCOPED_TRACE(phase.name);
        const auto t0 = Clock::now();
        Soak soak(phase, seed);
        soak.run();
        if (HasFatalFailure())
            return;
        total += phase.commands;
        const std::chrono::duration<double> took = Clock::now() - t0;
        std::printf("%s: %d calls, %d plays, %d tracks ended on their own, %.1f s\n", phase.name,
                    phase.commands, soak.plays(), soak.naturalEnds(), took.count());
        // A run in which tracks hardly ever reach their end has not tried
        // what it is for.
        std::printf("  time in calls:%s\n", soak.timeSpent().c_str());
        EXPECT_GE(soak.naturalEnds(), phase.commands / 300) << phase.name;
    }
    EXPECT_GE(total, int(10000 * scale));
}

} // namespace

// The sound-server output on its own against the test's real server: what
// it reports as queued must account for every frame written, whatever the
// stream went through (a flush, an underrun, the end), because the engine's
// position and its "the last sound has been heard" come from it.
#include "common/fakeoutput.h"
#include "common/monitorrecording.h"
#include "sound/pulseoutput.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/proplist.h>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr long kRate = 44100;

class PulseOutputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!std::getenv("PULSE_SERVER"))
            GTEST_SKIP() << "needs the server of scripts/with-pulse.sh";
        out.setWakeup([this] { ++wakes; });
        ASSERT_TRUE(out.open());
        ASSERT_TRUE(out.start(kRate, 2));
    }

    // Writes seconds of a 440 Hz tone, as fast as the server takes it;
    // returns the frames written.
    long write(double seconds)
    {
        const long frames = long(seconds * kRate);
        std::vector<int16_t> tone(size_t(frames) * 2);
        for (long i = 0; i < frames; ++i)
            tone[2 * i] = tone[2 * i + 1] =
                int16_t(8000 * std::sin(2 * M_PI * 440 * double(m_phase++) / kRate));
        size_t done = 0;
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (done < tone.size() * 2 && std::chrono::steady_clock::now() < end) {
            const size_t n = out.play(tone.data() + done / 2, tone.size() * 2 - done);
            done += n;
            if (n == 0)
                std::this_thread::sleep_for(5ms);
        }
        EXPECT_EQ(done, tone.size() * 2) << "the server stopped taking sound";
        return long(done / 4);
    }

    PulseOutput out;
    std::atomic<int> wakes{0};

private:
    long m_phase = 0;
};

TEST_F(PulseOutputTest, AFlushLeavesNothingQueuedAndCountsAfreshFromThere)
{
    write(0.25);
    EXPECT_GT(out.queuedFrames(), 0);
    out.drop();
    EXPECT_EQ(out.queuedFrames(), 0);
    EXPECT_FALSE(out.lost());
    const long again = write(0.1);
    const long queued = out.queuedFrames();
    EXPECT_GT(queued, 0);
    EXPECT_LE(queued, again) << "frames from before the flush still counted";
}

TEST_F(PulseOutputTest, AnUnderrunLosesNothingAndInventsNothing)
{
    // Less than the buffer, then nothing: the stream runs dry and waits.
    write(0.2);
    out.endOfStream();
    EXPECT_TRUE(waitUntil([&] { return out.queuedFrames() == 0; }, 5s))
        << out.queuedFrames() << " frames never heard";
    // More sound after the gap is all heard too.
    out.drop();
    write(0.3);
    EXPECT_GT(out.queuedFrames(), 0);
    out.endOfStream();
    EXPECT_TRUE(waitUntil([&] { return out.queuedFrames() == 0; }, 5s));
    out.drain(); // returns at once: everything has been heard
    EXPECT_FALSE(out.lost());
}

TEST_F(PulseOutputTest, TheEndIsHeardNoSoonerThanItCanBePlayed)
{
    // Less than the server's buffer, and more than it holds (the rest waits
    // in the output's own reserve, and the end is sent only once that has
    // gone to the server).
    for (const double seconds : {0.6, 2.5}) {
        SCOPED_TRACE(seconds);
        out.drop();
        const auto start = std::chrono::steady_clock::now();
        const long frames = write(seconds);
        EXPECT_GT(out.queuedFrames(), frames / 2) << "most of it cannot have been heard yet";
        out.endOfStream();
        ASSERT_TRUE(waitUntil([&] { return out.queuedFrames() == 0; }, 10s));
        const auto took = std::chrono::steady_clock::now() - start;
        // A sink may take sound ahead of time (a null sink does, by its
        // latency), but never the whole of it at once.
        EXPECT_GE(took, std::chrono::duration<double>(seconds - 0.4));
    }
}

// A seek fades the sound out and writes the new sound right after the fade,
// over the silence the server holds after it: nothing is flushed, and what is
// queued is the new sound and what is left of the fade, not the silence that
// the new sound replaced. A drag of the seek bar brings several seeks, some
// before any new sound has gone to the server. Heard at the monitor: the old
// sound up to the fade and all of the new sound, nothing of what the fade
// replaced.
TEST_F(PulseOutputTest, ASeekPlaysTheNewSoundRightAfterItsFade)
{
    if (pulseSink().isEmpty())
        GTEST_SKIP() << "needs the null sink of scripts/with-pulse.sh";
    struct Case
    {
        const char *name;
        int seeks;      // in quick succession
        double between; // seconds of new sound written after each but the last
    };
    const Case cases[] = {{"one seek", 1, 0}, {"a drag", 4, 0.02}, {"seeks at once", 3, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        out.drop();
        MonitorRecorder rec;
        ASSERT_TRUE(rec.start(pulseSink(), 10));
        ASSERT_TRUE(waitUntil([&] { return rec.bytes() > 0; })) << "parec records nothing";
        const long first = write(1.0);
        // Heard at the monitor: the stream's timing has settled by then.
        ASSERT_TRUE(waitUntil([&] { return rec.loudSeconds(3000) >= 0.25; }, 5s))
            << "the stream does not play";
        const long heardBefore = first - out.queuedFrames();
        for (int i = 0; i < c.seeks; ++i) {
            const long queuedBefore = out.queuedFrames();
            ASSERT_TRUE(out.spliceAfterFade());
            // What the reserve held of the place before the seek is gone.
            EXPECT_LE(out.queuedFrames(), queuedBefore);
            // Sound of a place between two seeks is faded by the next one
            // (a lead's worth of it, at most, is heard before its fade).
            if (i + 1 < c.seeks && c.between > 0)
                write(c.between);
        }
        const long last = write(0.4);
        const long queued = out.queuedFrames();
        // Nothing of the last new sound can be heard before the fade, and the
        // fade is heard a few milliseconds after the seek (the slack is for a
        // busy machine).
        EXPECT_GE(queued, last - kRate / 5);
        EXPECT_LE(queued, last + kRate / 10) << "the silence after the fade counted as queued";
        out.endOfStream();
        ASSERT_TRUE(waitUntil([&] { return out.queuedFrames() == 0; }, 5s));
        std::this_thread::sleep_for(200ms);
        rec.stop();
        const double loud = rec.loudSeconds(3000);
        const double want = double(heardBefore + last) / kRate;
        EXPECT_GE(loud, want - 0.1) << "new sound lost";
        EXPECT_LE(loud, want + 0.05 + 0.04 * c.seeks) << "sound that a fade replaced was heard";
        EXPECT_FALSE(out.lost());
    }
}

TEST_F(PulseOutputTest, WakesTheWorkerForMoreSoundAndAtTheEnd)
{
    write(0.5);
    const int before = wakes.load();
    EXPECT_TRUE(waitUntil([&] { return wakes.load() > before; }, 3s))
        << "no request for more sound";
    const int beforeEnd = wakes.load();
    out.endOfStream();
    EXPECT_TRUE(waitUntil([&] { return wakes.load() > beforeEnd; }, 3s))
        << "no wake-up at the end of the drain";
}

// Asks the server, as pactl kill-sink-input does, to end every stream of
// the player's (only this test's: the sound-server tests run one at a time).
// pactl itself cannot be used: 16.1 refuses sink input 0.
bool killPlayerStreams()
{
    pa_mainloop *loop = pa_mainloop_new();
    pa_context *context = pa_context_new(pa_mainloop_get_api(loop), "vexa pulse output test");
    struct Found
    {
        std::vector<uint32_t> streams;
        bool listed = false;
        int killed = 0;
    } found;
    const auto iterateUntil = [&](auto done) {
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (!done() && std::chrono::steady_clock::now() < end)
            if (pa_mainloop_iterate(loop, 0, nullptr) == 0)
                std::this_thread::sleep_for(1ms);
        return done();
    };
    bool ok = pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
              iterateUntil([&] {
                  return !PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) ||
                         pa_context_get_state(context) == PA_CONTEXT_READY;
              }) &&
              pa_context_get_state(context) == PA_CONTEXT_READY;
    if (ok) {
        pa_operation *list = pa_context_get_sink_input_info_list(
            context,
            [](pa_context *, const pa_sink_input_info *info, int eol, void *out) {
                auto *f = static_cast<Found *>(out);
                if (eol != 0) {
                    f->listed = true;
                    return;
                }
                const char *app = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_NAME);
                if (app && std::string(app) == "Vexa")
                    f->streams.push_back(info->index);
            },
            &found);
        ok = list && iterateUntil([&] { return found.listed; }) && !found.streams.empty();
        if (list)
            pa_operation_unref(list);
    }
    for (const uint32_t stream : ok ? found.streams : std::vector<uint32_t>{}) {
        pa_operation *kill = pa_context_kill_sink_input(
            context, stream,
            [](pa_context *, int success, void *out) {
                static_cast<Found *>(out)->killed += success ? 1 : -1000;
            },
            &found);
        ok = kill && iterateUntil([&] { return found.killed != 0; }) && found.killed > 0;
        if (kill)
            pa_operation_unref(kill);
        found.killed = 0;
    }
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_mainloop_free(loop);
    return ok;
}

// The server ends the stream while it plays (pactl kill-sink-input, as a
// restarting server does to every stream): what had been heard by then stays
// heard. A failed stream tells no latency, and the output used to count all
// it had sent as unheard, so a pause carried out after the loss rewound the
// track to where the stream began. The output is asked only once it knows
// the stream is gone, which is the order a busy machine brings about.
TEST_F(PulseOutputTest, WhatWasHeardStaysHeardOnceTheStreamIsKilled)
{
    // PipeWire's pulse server (0.3.65) answers the kill as done but, on a
    // busy machine, at times leaves the stream running for seconds; the
    // output's accounting under test is the same on both servers, and the
    // engine's loss tests (a fake output that fails as a libpulse stream
    // does, the server-loss tests) cover the rest there.
    if (const char *kind = std::getenv("VEXA_SOUND_SERVER");
        kind && std::string(kind) == "pipewire")
        GTEST_SKIP() << "PipeWire's pulse server does not end a killed stream reliably";
    const long written = write(1.5);
    ASSERT_TRUE(waitUntil([&] { return out.queuedFrames() < written - kRate / 4; }, 5s))
        << "nothing heard: " << out.queuedFrames() << " of " << written << " frames queued";
    const long heardBefore = written - out.queuedFrames();

    // PipeWire's pulse server may still list a stream of an earlier test
    // being torn down, or not yet this one: ask again until this one ends.
    bool lost = false;
    for (int attempt = 0; attempt < 5 && !lost; ++attempt) {
        ASSERT_TRUE(killPlayerStreams()) << "could not ask the server to end the stream";
        lost = waitUntil([&] { return out.lost(); }, 2s);
    }
    ASSERT_TRUE(lost) << "the stream was not ended";
    const long heardAfter = written - out.queuedFrames();
    EXPECT_GE(heardAfter, heardBefore) << "sound heard before the loss counted as unheard";
    EXPECT_LE(heardAfter, written);
    // It stays so: a lost stream plays nothing more, and forgets nothing.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(written - out.queuedFrames(), heardAfter);
}

TEST(PulseOutputNoServer, OpenFailsQuicklyAndNothingElseBreaks)
{
    const char *server = std::getenv("PULSE_SERVER");
    const std::string saved = server ? server : "";
    ::setenv("PULSE_SERVER", "unix:/nonexistent/vexa-test-socket", 1);
    PulseOutput out;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(out.open());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_FALSE(out.isOpen());
    EXPECT_FALSE(out.start(kRate, 2));
    int16_t frame[2] = {};
    EXPECT_EQ(out.play(frame, sizeof frame), 0u);
    EXPECT_EQ(out.queuedFrames(), 0);
    out.drop();
    out.endOfStream();
    out.drain();
    out.close();
    if (saved.empty())
        ::unsetenv("PULSE_SERVER");
    else
        ::setenv("PULSE_SERVER", saved.c_str(), 1);
}

} // namespace

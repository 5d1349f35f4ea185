// The sound-server output on its own against the test's real server: what
// it reports as queued must account for every frame written, whatever the
// stream went through (a flush, an underrun, the end), because the engine's
// position and its "the last sound has been heard" come from it.
#include "common/fakeoutput.h"
#include "sound/pulseoutput.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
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

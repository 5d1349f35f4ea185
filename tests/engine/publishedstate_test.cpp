// The fine place of the published state, read at chosen moments: it moves
// on with the clock only while the output plays, never beyond what had been
// written, stands still where a pause or resume found it until the worker
// reports, and takes a seek's target or a stop's 0 at once.
#include "engine/publishedstate.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Clock = PublishedState::Clock;

PublishedState::Heard heard(int64_t us, int64_t writtenUs, bool advancing)
{
    return {int32_t(us / 1'000'000), us, writtenUs, advancing};
}

TEST(PublishedState, TheFinePlaceFollowsTheClockWhilePlaying)
{
    PublishedState p;
    {
        MutexLocker lock(p.mutex());
        p.show(Vbmp3Playing, 0, 1);
    }
    ASSERT_TRUE(p.report(Vbmp3Playing, heard(12'345'000, 14'000'000, true), 1));
    const auto t = Clock::now();
    EXPECT_GE(p.positionUs(t), 12'345'000);
    EXPECT_LT(p.positionUs(t), 12'845'000);
    // 0.37 s later, 0.37 s on; never beyond what had been written.
    EXPECT_EQ(p.positionUs(t + 370ms) - p.positionUs(t), 370'000);
    EXPECT_EQ(p.positionUs(t + 5s), 14'000'000);
    EXPECT_EQ(p.positionSec(), 12);

    // A report held off by a later call changes nothing.
    {
        MutexLocker lock(p.mutex());
        p.show(Vbmp3Playing, 40, 2); // a seek
    }
    EXPECT_EQ(p.positionUs(Clock::now() + 1s), 40'000'000);
    p.reportPosition(heard(13'000'000, 15'000'000, true), 1);
    EXPECT_EQ(p.positionUs(Clock::now()), 40'000'000);
    p.reportPosition(heard(40'010'000, 42'000'000, true), 2);
    EXPECT_GE(p.positionUs(Clock::now()), 40'010'000);
}

TEST(PublishedState, APauseHoldsThePlaceItFound)
{
    PublishedState p;
    {
        MutexLocker lock(p.mutex());
        p.show(Vbmp3Playing, 0, 1);
    }
    p.report(Vbmp3Playing, heard(5'000'000, 9'000'000, true), 1);
    {
        MutexLocker lock(p.mutex());
        p.showInPlace(Vbmp3Paused, 2);
    }
    const int64_t held = p.positionUs(Clock::now());
    EXPECT_GE(held, 5'000'000);
    EXPECT_LT(held, 6'000'000);
    EXPECT_EQ(p.positionUs(Clock::now() + 2s), held);
    EXPECT_EQ(p.positionSec(), 5);
    // The worker's pause: the place measured, standing still.
    p.reportPosition(heard(5'004'000, 5'004'000, false), 2);
    EXPECT_EQ(p.positionUs(Clock::now() + 2s), 5'004'000);
    // A resume stands still too until the worker plays again.
    {
        MutexLocker lock(p.mutex());
        p.showInPlace(Vbmp3Playing, 3);
    }
    EXPECT_EQ(p.positionUs(Clock::now() + 2s), 5'004'000);
    p.reportPosition(heard(5'004'000, 7'000'000, true), 3);
    EXPECT_EQ(p.positionUs(Clock::now() + 1s) - p.positionUs(Clock::now() + 500ms), 500'000);
}

TEST(PublishedState, StoppedIsZero)
{
    PublishedState p;
    EXPECT_EQ(p.positionUs(Clock::now()), 0);
    {
        MutexLocker lock(p.mutex());
        p.show(Vbmp3Playing, 0, 1);
    }
    p.report(Vbmp3Playing, heard(3'000'000, 5'000'000, true), 1);
    {
        MutexLocker lock(p.mutex());
        p.show(Vbmp3Stopped, 0, 2);
    }
    EXPECT_EQ(p.positionUs(Clock::now() + 1s), 0);
    p.reportPosition(heard(3'500'000, 5'000'000, true), 2); // stopped: ignored
    EXPECT_EQ(p.positionUs(Clock::now() + 1s), 0);
    {
        MutexLocker lock(p.mutex());
        p.show(Vbmp3Playing, 0, 3);
    }
    p.report(Vbmp3Playing, heard(1'000'000, 3'000'000, true), 3);
    p.reportLost();
    EXPECT_EQ(p.positionUs(Clock::now() + 1s), 0);
    EXPECT_EQ(p.state(), Vbmp3Stopped);
}

} // namespace

// The output's history and splice bookkeeping, on frames that carry their own
// number (the first channel the number, the second its negative), so that a
// slip of one frame or of the channel stride in the index arithmetic shows
// as a wrong sample.
#include "sound/playhistory.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr int kChannels = 2;

// Frames first .. first + count - 1, numbered.
std::vector<int16_t> numbered(int64_t first, int64_t count)
{
    std::vector<int16_t> samples;
    for (int64_t f = first; f < first + count; ++f) {
        samples.push_back(int16_t(f % 30000));
        samples.push_back(int16_t(-(f % 30000)));
    }
    return samples;
}

// The number the frame kept at frame carries.
int64_t numberAt(const PlayHistory &history, int64_t frame)
{
    const int16_t *s = history.samplesAt(frame);
    EXPECT_EQ(s[1], -s[0]) << "frame " << frame << ": channels out of step";
    return s[0];
}

void take(PlayHistory &history, int64_t count)
{
    const std::vector<int16_t> samples = numbered(history.written(), count);
    history.take(samples.data(), size_t(count));
}

TEST(PlayHistory, KeepsWhatWasSentForAsLongAsTheHistoryAndNoLonger)
{
    struct Case
    {
        int64_t history, taken, sent, takenAfter;
        int64_t base; // the first frame kept after the second take
    };
    const Case cases[] = {
        {100, 500, 0, 10, 0},     // nothing sent: nothing goes
        {100, 500, 50, 10, 0},    // sent less than the history
        {100, 500, 100, 10, 0},   // exactly the history
        {100, 500, 101, 10, 1},   // one frame past it
        {100, 500, 500, 10, 400}, // all sent
        {0, 300, 300, 10, 300},   // no history at all
    };
    for (const Case &c : cases) {
        PlayHistory history;
        history.configure(kChannels, c.history, 1000);
        take(history, c.taken);
        history.markSent(c.sent);
        take(history, c.takenAfter);
        SCOPED_TRACE(testing::Message() << "history " << c.history << ", sent " << c.sent);
        EXPECT_EQ(history.base(), c.base);
        EXPECT_EQ(history.written(), c.taken + c.takenAfter);
        EXPECT_EQ(history.sent(), c.sent);
        EXPECT_EQ(history.reserved(), c.taken + c.takenAfter - c.sent);
        // Every frame kept is the one taken at that number.
        for (int64_t f = history.base(); f < history.written(); ++f)
            ASSERT_EQ(numberAt(history, f), f);
    }
}

TEST(PlayHistory, ARewriteStartsNeitherBeforeTheHistoryNorBeforeTheMark)
{
    struct Case
    {
        int64_t sentBeforeTake; // moves the base to sentBeforeTake - 100
        int64_t mark, from, start;
    };
    const Case cases[] = {
        {0, 0, 40, 40},     // nothing in the way
        {0, 60, 40, 60},    // the gain's last change comes later
        {300, 0, 150, 200}, // before the history: its first frame
        {300, 250, 150, 250}, {300, 0, 260, 260},
    };
    for (const Case &c : cases) {
        PlayHistory history;
        history.configure(kChannels, 100, 1000);
        take(history, 400);
        history.markSent(c.sentBeforeTake);
        take(history, 1);
        history.setMark(c.mark);
        EXPECT_EQ(history.rewriteStart(c.from), c.start)
            << "sent " << c.sentBeforeTake << ", mark " << c.mark << ", from " << c.from;
    }
}

TEST(PlayHistory, ASpliceMovesTheNewSoundRightAfterTheFadeOrLater)
{
    // 1000 frames taken, 600 sent; the fade ends at fadeEnd; the new place's
    // sound (numbered from 5000) is taken after beginSplice.
    struct Case
    {
        int64_t fadeEnd, wanted;
        int64_t at; // where the new sound begins on the server
    };
    const Case cases[] = {
        {500, 520, 520},                  // a lead after the frame heard, past the fade
        {500, 450, 500},                  // never inside the fade
        {500, 500, 500}, {500, 900, 600}, // never past what the server holds
        {600, 580, 600},                  // the fade ends where the server's sound does
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "fade end " << c.fadeEnd << ", wanted " << c.wanted);
        PlayHistory history;
        history.configure(kChannels, 2000, 2000);
        take(history, 1000);
        history.markSent(600);
        history.beginSplice(c.fadeEnd);
        EXPECT_TRUE(history.splicing());
        EXPECT_EQ(history.written(), 600) << "the old place's reserve is gone";
        const std::vector<int16_t> fresh = numbered(5000, 300);
        history.take(fresh.data(), 300);
        EXPECT_EQ(history.splice(c.wanted), c.at);
        EXPECT_FALSE(history.splicing());
        EXPECT_EQ(history.seekBack(), 600 - c.at);
        EXPECT_EQ(history.sent(), c.at);
        EXPECT_EQ(history.written(), c.at + 300);
        EXPECT_EQ(history.base(), c.at);
        EXPECT_EQ(history.runFrom(), c.at);
        EXPECT_EQ(history.mark(), c.at) << "a later rewrite starts in the new sound";
        for (int64_t f = c.at; f < c.at + 300; ++f)
            ASSERT_EQ(numberAt(history, f), 5000 + (f - c.at));
        // Sending takes the write index back once only.
        history.markSent(10);
        EXPECT_EQ(history.seekBack(), 0);
        EXPECT_EQ(numberAt(history, history.sent()), 5010);
    }
}

TEST(PlayHistory, SeeksInQuickSuccessionKeepTheFirstFadeAndOnlyTheLastSound)
{
    PlayHistory history;
    history.configure(kChannels, 2000, 2000);
    take(history, 1000);
    history.markSent(600);
    history.beginSplice(550);
    const std::vector<int16_t> first = numbered(5000, 100);
    history.take(first.data(), 100);
    // A second seek before any of the first one's sound has gone.
    history.dropReserve();
    EXPECT_TRUE(history.splicing());
    EXPECT_EQ(history.spliceFrom(), 550);
    EXPECT_EQ(history.written(), 600);
    const std::vector<int16_t> second = numbered(9000, 100);
    history.take(second.data(), 100);
    EXPECT_EQ(history.splice(560), 560);
    EXPECT_EQ(numberAt(history, 560), 9000);
    EXPECT_EQ(history.written(), 660);
}

TEST(PlayHistory, ClearStartsAnewAtFrameZero)
{
    PlayHistory history;
    history.configure(kChannels, 100, 1000);
    take(history, 500);
    history.markSent(400);
    history.setMark(450);
    history.beginSplice(420);
    history.clear();
    EXPECT_EQ(history.written(), 0);
    EXPECT_EQ(history.sent(), 0);
    EXPECT_EQ(history.base(), 0);
    EXPECT_EQ(history.mark(), 0);
    EXPECT_EQ(history.runFrom(), 0);
    EXPECT_EQ(history.seekBack(), 0);
    EXPECT_FALSE(history.splicing());
    take(history, 10);
    EXPECT_EQ(numberAt(history, 0), 0);
    EXPECT_EQ(numberAt(history, 9), 9);
}

} // namespace

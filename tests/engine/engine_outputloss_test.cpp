// The output dies under a playing track (the sound server went away) just as
// another call is on its way to the worker: the track must still end as
// stopped, not stay "playing" or "paused" with nothing behind it, and the
// next vbmp3_play must fail cleanly, then work once the output is back.
// And the output dies during a pause, before the worker has carried the
// pause out: the resume plays on from the paused sample on a new output.
#include "common/fakeoutput.h"
#include "engine/mp3engine.h"
#include "engine_reference.h"

#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

using namespace std::chrono_literals;

namespace {

// Holds the worker inside play() once the device is lost, until the test has
// made its call, so that the call is waiting when the loss is found.
struct LossGate
{
    std::mutex m;
    std::condition_variable cv;
    bool lost = false;
    bool inside = false;
    bool released = false;
};

class LosingOutput : public FakeOutput
{
public:
    LosingOutput(std::shared_ptr<FakeOutputState> s, std::shared_ptr<LossGate> g)
        : FakeOutput(std::move(s)), m_gate(std::move(g))
    {}

    size_t play(const int16_t *samples, size_t bytes) override
    {
        std::unique_lock lk(m_gate->m);
        if (!m_gate->lost)
            return FakeOutput::play(samples, bytes);
        m_gate->inside = true;
        m_gate->cv.notify_all();
        m_gate->cv.wait(lk, [&] { return m_gate->released; });
        return 0;
    }

private:
    std::shared_ptr<LossGate> m_gate;
};

struct PendingCall
{
    const char *name;
    std::function<void(Mp3Engine &)> call;
    // A pause posted before the loss was seen is carried out first: the
    // track stays paused, and the resume finds no output and ends it.
    bool pausedFirst = false;
};

TEST(EngineOutputLoss, TrackEndsStoppedWhateverCallIsWaiting)
{
    const std::string file = std::string(VEXA_FIXTURES_DIR) + "/long.mp3";
    const PendingCall calls[] = {
        {"volume", [](Mp3Engine &e) { e.vbmp3_setVolume(50, 50); }},
        {"seek", [](Mp3Engine &e) { e.vbmp3_seek(20); }},
        {"pause", [](Mp3Engine &e) { e.vbmp3_pause(); }, true},
        {"pause and restart",
         [](Mp3Engine &e) {
             e.vbmp3_pause();
             e.vbmp3_restart();
         }},
    };
    for (const PendingCall &pending : calls) {
        SCOPED_TRACE(pending.name);
        auto state = std::make_shared<FakeOutputState>();
        auto gate = std::make_shared<LossGate>();
        Mp3Engine engine([=] { return std::make_unique<LosingOutput>(state, gate); });
        ASSERT_EQ(engine.vbmp3_init(), 1);
        Vbmp3TrackInfo info;
        ASSERT_EQ(engine.vbmp3_open(file.c_str(), &info), 1);
        ASSERT_EQ(engine.vbmp3_play(), 1);
        state->advance(4096);
        ASSERT_EQ(engine.vbmp3_getState(nullptr), Vbmp3Playing);

        // The device goes: nothing queued any more, nothing taken, no open.
        state->with([](FakeOutputState &s) {
            s.available = false;
            s.queued.clear();
        });
        {
            std::unique_lock lk(gate->m);
            gate->lost = true;
            ASSERT_TRUE(gate->cv.wait_for(lk, 5s, [&] { return gate->inside; }));
        }
        pending.call(engine);
        {
            std::lock_guard lk(gate->m);
            gate->released = true;
        }
        gate->cv.notify_all();

        if (pending.pausedFirst) {
            EXPECT_TRUE(waitUntil(
                [&] { return state->with([](FakeOutputState &s) { return s.paused; }); }, 3s))
                << "the pause was not carried out";
            EXPECT_EQ(engine.vbmp3_getState(nullptr), Vbmp3Paused);
            engine.vbmp3_restart();
        }
        EXPECT_TRUE(waitUntil([&] { return engine.vbmp3_getState(nullptr) == Vbmp3Stopped; }, 3s))
            << "state " << engine.vbmp3_getState(nullptr) << " with no output";
        EXPECT_EQ(engine.vbmp3_play(), 0);
        int32_t pos = -1;
        EXPECT_EQ(engine.vbmp3_getState(&pos), Vbmp3Stopped);
        EXPECT_EQ(pos, 0);

        // The output is back: the next play uses it.
        {
            std::lock_guard lk(gate->m);
            gate->lost = false;
        }
        state->with([](FakeOutputState &s) { s.available = true; });
        EXPECT_EQ(engine.vbmp3_play(), 1);
        EXPECT_EQ(engine.vbmp3_getState(nullptr), Vbmp3Playing);
        engine.vbmp3_stop();
        engine.vbmp3_free();
    }
}

// An output that dies as a libpulse stream does when its server dies. Its
// device is gone (`lost`) before the output has noticed (`noticed`, which
// libpulse's thread sets once it runs; a flush or a write, being a round trip,
// notices too). Once it knows, it knows nothing of its timing and counts all
// it took since its stream began (or was last flushed) as not yet heard. The
// test can hold the worker inside play() while it loses the output and makes
// its call; that write is taken, into a reserve that never reaches a device,
// later ones are not. A new open() finds a new device.
struct DyingGate
{
    std::mutex m;
    std::condition_variable cv;
    bool hold = false;
    bool inside = false;
    bool released = false;
    bool lost = false;
    bool noticed = false;
    // Whether the held write is taken although the device has gone (a
    // libpulse stream whose end its thread has not yet seen) or refused.
    bool takeWhileLost = true;
    long long writtenAtFlush = 0; // FakeOutputState::written at the last start or drop
    long long takenWhileLost = 0;
};

class DyingOutput : public FakeOutput
{
public:
    DyingOutput(std::shared_ptr<FakeOutputState> s, std::shared_ptr<DyingGate> g)
        : FakeOutput(s), m_state(std::move(s)), m_gate(std::move(g))
    {}

    bool open() override
    {
        {
            std::lock_guard lk(m_gate->m);
            m_gate->lost = false;
            m_gate->noticed = false;
            m_gate->takenWhileLost = 0;
        }
        return FakeOutput::open();
    }
    bool start(long rate, int channels) override
    {
        markFlush();
        return FakeOutput::start(rate, channels);
    }
    void drop() override
    {
        markFlush();
        notice();
        FakeOutput::drop();
    }
    size_t play(const int16_t *samples, size_t bytes) override
    {
        std::unique_lock lk(m_gate->m);
        bool held = false;
        if (m_gate->hold) {
            m_gate->hold = false;
            m_gate->inside = true;
            m_gate->cv.notify_all();
            m_gate->cv.wait(lk, [&] { return m_gate->released; });
            held = true;
        }
        if (!m_gate->lost) {
            lk.unlock();
            return FakeOutput::play(samples, bytes);
        }
        m_gate->noticed = true;
        if (!held || !m_gate->takeWhileLost)
            return 0;
        const int channels = m_state->with([](FakeOutputState &st) { return st.channels; });
        const size_t frameBytes = 2 * size_t(std::max(1, channels));
        m_gate->takenWhileLost += long(bytes / frameBytes);
        return bytes - bytes % frameBytes;
    }
    long queuedFrames() override
    {
        {
            std::lock_guard lk(m_gate->m);
            if (m_gate->lost && m_gate->noticed) {
                const long long written =
                    m_state->with([](FakeOutputState &st) { return st.written; });
                return long(written - m_gate->writtenAtFlush + m_gate->takenWhileLost);
            }
        }
        return FakeOutput::queuedFrames();
    }
    bool lost() override
    {
        std::lock_guard lk(m_gate->m);
        return m_gate->lost && m_gate->noticed;
    }

private:
    void notice()
    {
        std::lock_guard lk(m_gate->m);
        m_gate->noticed = m_gate->lost;
    }
    void markFlush()
    {
        const long long written = m_state->with([](FakeOutputState &st) { return st.written; });
        std::lock_guard lk(m_gate->m);
        m_gate->writtenAtFlush = written;
        m_gate->takenWhileLost = 0;
    }

    std::shared_ptr<FakeOutputState> m_state;
    std::shared_ptr<DyingGate> m_gate;
};

// Paused, the sound server dies, a new one comes, the user resumes: the
// resume plays on from the paused sample, on the new server. A busy machine
// brings about two orders that used to go wrong:
//  - the server dies before the worker has carried out the pause, and the
//    pause took the position from the dead output, which counted nothing as
//    heard, so the resume started the track again;
//  - the server dies after the pause was posted but before the worker took
//    it, and the worker, still playing, saw the loss first and ended the
//    track: the pause found it stopped, and the resume did nothing;
//  - the resume comes before the output has noticed that its server died
//    during the pause, and the resume was trusted to a dead stream, which
//    took the sound and then ended the track as lost.
enum class LossOrder
{
    BeforeThePauseIsCarriedOut,
    SeenWhilePlayingWithThePauseQueued,
    NoticedOnlyAtTheResume
};

struct LossCase
{
    const char *name;
    LossOrder order;
};

std::ostream &operator<<(std::ostream &os, const LossCase &c)
{
    return os << c.name;
}

class EngineLossWhilePaused : public ::testing::TestWithParam<LossCase>
{
};

TEST_P(EngineLossWhilePaused, ResumeGoesOnFromThePausedFrameOnANewOutput)
{
    const LossCase c = GetParam();
    const std::string file = std::string(VEXA_FIXTURES_DIR) + "/long.mp3";
    auto state = std::make_shared<FakeOutputState>();
    auto gate = std::make_shared<DyingGate>();
    Mp3Engine engine([=] { return std::make_unique<DyingOutput>(state, gate); });
    ASSERT_EQ(engine.vbmp3_init(), 1);
    // No ramp: the resumed sound is the decode exactly, not a rise from silence.
    const Vbmp3Option noRamp{{20, 10, 0, 0}};
    ASSERT_EQ(engine.vbmp3_setVbmp3Option(&noRamp), 1);
    Vbmp3TrackInfo info;
    ASSERT_EQ(engine.vbmp3_open(file.c_str(), &info), 1);
    ASSERT_EQ(engine.vbmp3_play(), 1);
    const auto hear = [&](long frames) {
        for (long left = frames; left > 0;) {
            const long step = std::min(left, 1024L);
            if (!waitUntil([&] { return state->queuedFrames() >= step; }))
                return false;
            state->advance(step);
            left -= step;
        }
        return true;
    };
    const auto paused = [&] { return state->with([](FakeOutputState &s) { return s.paused; }); };

    // 2.5 s heard, and the worker has seen it: it has filled the output
    // again since, and reports the second.
    const long heard = 44100 * 5 / 2;
    ASSERT_TRUE(hear(heard));
    ASSERT_TRUE(waitUntil([&] { return state->queuedFrames() == state->capacityFrames; }));
    int32_t pos = -1;
    ASSERT_TRUE(waitUntil([&] { return engine.vbmp3_getState(&pos) == Vbmp3Playing && pos == 2; }));

    if (c.order != LossOrder::NoticedOnlyAtTheResume) {
        // The worker is held in its next write while the output dies (and
        // knows it) and the pause is posted: the write is taken, so the pause
        // is the first thing the worker carries out after the loss, or
        // refused, so the worker sees the loss with the pause waiting.
        {
            std::unique_lock lk(gate->m);
            gate->takeWhileLost = c.order == LossOrder::BeforeThePauseIsCarriedOut;
            gate->hold = true;
            ASSERT_TRUE(gate->cv.wait_for(lk, 5s, [&] { return gate->inside; }));
            gate->lost = true;
            gate->noticed = true;
        }
        state->with([](FakeOutputState &s) { s.queued.clear(); });
        engine.vbmp3_pause();
        {
            std::lock_guard lk(gate->m);
            gate->released = true;
        }
        gate->cv.notify_all();
    } else {
        engine.vbmp3_pause();
        ASSERT_TRUE(waitUntil(paused));
        // The device goes, and nothing has told the output so far.
        std::lock_guard lk(gate->m);
        gate->lost = true;
    }
    int32_t pausedAt = -1;
    ASSERT_EQ(engine.vbmp3_getState(&pausedAt), Vbmp3Paused);
    EXPECT_EQ(pausedAt, 2);
    ASSERT_TRUE(waitUntil(paused)) << "the pause was not carried out";
    EXPECT_EQ(engine.vbmp3_getState(&pos), Vbmp3Paused);
    EXPECT_EQ(pos, 2) << "the pause went back";
    const size_t heardBefore = state->heardFrames();
    ASSERT_EQ(heardBefore, size_t(heard));

    // A new device is there (open() finds it): the resume plays on it, from
    // the sample the pause began at.
    engine.vbmp3_restart();
    int32_t resumedAt = -1;
    EXPECT_EQ(engine.vbmp3_getState(&resumedAt), Vbmp3Playing);
    EXPECT_GE(resumedAt, pausedAt);
    ASSERT_TRUE(
        waitUntil([&] { return state->with([](FakeOutputState &s) { return s.opens; }) >= 2; }, 3s))
        << "the lost output was not opened again";
    ASSERT_TRUE(hear(44100 / 2)) << "nothing played after the resume; state "
                                 << engine.vbmp3_getState(nullptr);
    const ReferenceDecode ref = referenceDecode(file);
    const auto all = state->heardCopy();
    const std::vector<int16_t> resumed(all.begin() + long(heardBefore) * ref.channels, all.end());
    const auto from = size_t(heard) * ref.channels;
    ASSERT_GE(ref.pcm.size(), from + resumed.size());
    EXPECT_TRUE(resumed == std::vector<int16_t>(ref.pcm.begin() + long(from),
                                                ref.pcm.begin() + long(from + resumed.size())))
        << "the resume did not go on from the paused sample";
    EXPECT_TRUE(waitUntil([&] { return engine.vbmp3_getState(&pos) == Vbmp3Playing && pos == 3; }))
        << "state " << engine.vbmp3_getState(nullptr) << " at " << pos << " s";
    engine.vbmp3_stop();
    engine.vbmp3_free();
}

INSTANTIATE_TEST_SUITE_P(
    Orders, EngineLossWhilePaused,
    ::testing::Values(LossCase{"BeforeThePauseIsCarriedOut", LossOrder::BeforeThePauseIsCarriedOut},
                      LossCase{"SeenWhilePlayingWithThePauseQueued",
                               LossOrder::SeenWhilePlayingWithThePauseQueued},
                      LossCase{"NoticedOnlyAtTheResume", LossOrder::NoticedOnlyAtTheResume}),
    [](const auto &p) { return std::string(p.param.name); });

} // namespace

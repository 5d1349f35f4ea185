// The output dies under a playing track (the sound server went away) just as
// another call is on its way to the worker: the track must still end as
// stopped, not stay "playing" or "paused" with nothing behind it, and the
// next vbmp3_play must fail cleanly, then work once the output is back.
#include "common/fakeoutput.h"
#include "engine/mp3engine.h"

#include <functional>
#include <gtest/gtest.h>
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
};

TEST(EngineOutputLoss, TrackEndsStoppedWhateverCallIsWaiting)
{
    const std::string file = std::string(VEXA_FIXTURES_DIR) + "/long.mp3";
    const PendingCall calls[] = {
        {"volume", [](Mp3Engine &e) { e.vbmp3_setVolume(50, 50); }},
        {"seek", [](Mp3Engine &e) { e.vbmp3_seek(20); }},
        {"pause", [](Mp3Engine &e) { e.vbmp3_pause(); }},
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

} // namespace

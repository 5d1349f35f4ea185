// The sink under a playing track goes away, on the test's real server (the
// one scripts/with-pulse.sh or scripts/with-pipewire.sh starts): the track
// plays on a sink of the test's own, which is then unloaded, or the server
// kills the stream. Either the server moves the stream to another sink (the
// track then plays on, its position keeps to what is heard, and its end is
// reported), or the stream dies (the track then ends as stopped, the engine
// does not spin, and the next play works). Which one happens is the
// server's choice; both must behave.
#include "engine/callwatchdog.h"
#include "engine/mp3engine.h"
#include "sound/systemoutput.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <optional>
#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/proplist.h>
#include <string>
#include <thread>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// A plain libpulse client that does what a user does with pavucontrol or
// pactl: loads and unloads sinks, moves or kills the player's stream. Every
// call waits for the server's answer, at most a few seconds.
class ServerControl
{
public:
    struct Stream
    {
        uint32_t index = PA_INVALID_INDEX;
        uint32_t sink = PA_INVALID_INDEX;
    };

    ServerControl()
    {
        m_loop = pa_mainloop_new();
        m_context = pa_context_new(pa_mainloop_get_api(m_loop), "vexa sink-loss test");
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return;
        iterateUntil([&] { return !PA_CONTEXT_IS_GOOD(state()) || state() == PA_CONTEXT_READY; });
    }
    ~ServerControl()
    {
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        pa_mainloop_free(m_loop);
    }
    bool ready() { return state() == PA_CONTEXT_READY; }

    // The module's index, or PA_INVALID_INDEX.
    uint32_t loadNullSink(const std::string &name)
    {
        uint32_t module = PA_INVALID_INDEX;
        const std::string args = "sink_name=" + name + " rate=44100 channels=2";
        wait(pa_context_load_module(
            m_context, "module-null-sink", args.c_str(),
            [](pa_context *, uint32_t index, void *out) { *static_cast<uint32_t *>(out) = index; },
            &module));
        return module;
    }
    bool unloadModule(uint32_t module)
    {
        return wait(pa_context_unload_module(m_context, module, &onSuccess, &m_success));
    }
    uint32_t sinkIndex(const std::string &name)
    {
        uint32_t index = PA_INVALID_INDEX;
        wait(pa_context_get_sink_info_by_name(
            m_context, name.c_str(),
            [](pa_context *, const pa_sink_info *info, int eol, void *out) {
                if (eol == 0 && info)
                    *static_cast<uint32_t *>(out) = info->index;
            },
            &index));
        return index;
    }
    // The player's stream ("Vexa"), when the server has one.
    std::optional<Stream> playerStream()
    {
        std::optional<Stream> found;
        wait(pa_context_get_sink_input_info_list(
            m_context,
            [](pa_context *, const pa_sink_input_info *info, int eol, void *out) {
                if (eol != 0 || !info)
                    return;
                const char *app = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_NAME);
                if (app && std::string(app) == "Vexa")
                    *static_cast<std::optional<Stream> *>(out) = Stream{info->index, info->sink};
            },
            &found));
        return found;
    }
    bool moveStream(uint32_t stream, const std::string &sink)
    {
        return wait(pa_context_move_sink_input_by_name(m_context, stream, sink.c_str(), &onSuccess,
                                                       &m_success));
    }
    bool killStream(uint32_t stream)
    {
        return wait(pa_context_kill_sink_input(m_context, stream, &onSuccess, &m_success));
    }

private:
    static void onSuccess(pa_context *, int success, void *out)
    {
        *static_cast<bool *>(out) = success != 0;
    }
    pa_context_state_t state() { return pa_context_get_state(m_context); }
    template <class Done> bool iterateUntil(Done done)
    {
        const auto end = Clock::now() + 5s;
        while (!done() && Clock::now() < end)
            if (pa_mainloop_iterate(m_loop, 0, nullptr) == 0)
                std::this_thread::sleep_for(1ms);
        return done();
    }
    // Runs an operation to its end; true when it ended and, for those that
    // say, succeeded.
    bool wait(pa_operation *op)
    {
        if (!op)
            return false;
        m_success = true;
        const bool ended =
            iterateUntil([&] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
        pa_operation_unref(op);
        return ended && m_success;
    }

    pa_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    bool m_success = true;
};

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

enum class Loss
{
    SinkUnloaded,
    StreamKilled
};

struct Case
{
    const char *name;
    Loss loss;
};

class EngineSinkLoss : public ::testing::TestWithParam<Case>
{
protected:
    void SetUp() override
    {
        if (!std::getenv("VEXA_PULSE_SINK"))
            GTEST_SKIP() << "needs the server of scripts/with-pulse.sh or scripts/with-pipewire.sh";
        ASSERT_TRUE(control.ready()) << "the test's own connection to the server failed";
    }
    void TearDown() override
    {
        if (m_module != PA_INVALID_INDEX)
            control.unloadModule(m_module);
    }

    int32_t state(int32_t *pos = nullptr)
    {
        return dog.call("vbmp3_getState", 1s, [&] { return engine.vbmp3_getState(pos); });
    }
    // Polls as the player's timer does until pred holds or limit passes.
    template <class Pred> bool pollUntil(Pred pred, std::chrono::milliseconds limit)
    {
        const auto end = Clock::now() + limit;
        while (!pred()) {
            if (Clock::now() >= end)
                return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }

    ServerControl control;
    Watchdog dog{"engine_sinkloss_pulse_test"};
    Mp3Engine engine{makeSystemOutput};
    uint32_t m_module = PA_INVALID_INDEX;
};

TEST_P(EngineSinkLoss, PlaysOnWhenMovedOrStopsWhenKilledAndPlaysAgain)
{
    const Case c = GetParam();
    const std::string sink = "vexa_going";
    m_module = control.loadNullSink(sink);
    ASSERT_NE(m_module, PA_INVALID_INDEX);
    const uint32_t going = control.sinkIndex(sink);

    ASSERT_EQ(dog.call("vbmp3_init", 5s, [&] { return engine.vbmp3_init(); }), 1);
    Vbmp3TrackInfo info;
    const std::string track = std::string(VEXA_FIXTURES_DIR) + "/long.mp3";
    ASSERT_EQ(dog.call("vbmp3_open", 10s, [&] { return engine.vbmp3_open(track.c_str(), &info); }),
              1);
    // Near the end, so that the end comes within seconds.
    const int32_t from = info.lengthSec - 6;
    dog.call("vbmp3_seek", 1s, [&] { engine.vbmp3_seek(from); });
    ASSERT_EQ(dog.call("vbmp3_play", 5s, [&] { return engine.vbmp3_play(); }), 1);
    std::optional<ServerControl::Stream> stream;
    ASSERT_TRUE(pollUntil([&] { return (stream = control.playerStream()).has_value(); }, 3s));
    // The user sends the track to the other sink, which then goes away.
    ASSERT_TRUE(control.moveStream(stream->index, sink));
    int32_t pos = 0;
    ASSERT_TRUE(pollUntil([&] { return state(&pos) == Vbmp3Playing && pos >= from + 1; }, 5s))
        << "not playing on the second sink: state " << state() << ", at " << pos << " s";

    const auto lost = Clock::now();
    const int32_t before = pos;
    if (c.loss == Loss::SinkUnloaded) {
        ASSERT_TRUE(control.unloadModule(m_module));
        m_module = PA_INVALID_INDEX;
    } else {
        ASSERT_TRUE(control.killStream(stream->index));
    }
    // The server's answer may come before it has moved or ended the stream,
    // and PipeWire's shows the stream on no sink for a moment in between.
    ASSERT_TRUE(pollUntil(
        [&] {
            stream = control.playerStream();
            return !stream || (stream->sink != going && stream->sink != PA_INVALID_INDEX);
        },
        3s))
        << "the stream was neither moved to another sink nor ended";
    const double cpu0 = processCpuSeconds();
    if (stream) {
        // Moved: plays on, on a sink that is there, and ends by itself.
        std::printf("%s: the server moved the stream to sink %u\n", c.name, stream->sink);
        int32_t last = before;
        bool steady = true;
        const bool ended = pollUntil(
            [&] {
                int32_t p = 0;
                const int32_t s = state(&p);
                if (s == Vbmp3Playing) {
                    // What is heard may be heard again after a move, never
                    // skipped ahead.
                    steady = steady && p >= last - 1 && p <= info.lengthSec;
                    last = std::max(last, p);
                }
                return s == Vbmp3Stopped;
            },
            15s);
        const std::chrono::duration<double> took = Clock::now() - lost;
        EXPECT_TRUE(ended) << "the end was never reported; last at " << last << " s";
        EXPECT_TRUE(steady) << "the position jumped";
        EXPECT_GE(last, info.lengthSec - 2) << "ended before the last seconds were heard";
        // A sink takes sound ahead by its latency, never seconds of it.
        EXPECT_GE(took.count(), double(info.lengthSec - before) - 2.5);
        std::printf("%s: ended %.2f s after the loss, %d s were left\n", c.name, took.count(),
                    info.lengthSec - before);
    } else {
        // Killed: the track ends as stopped, at once, and the engine sleeps.
        std::printf("%s: the server killed the stream\n", c.name);
        EXPECT_TRUE(pollUntil([&] { return state() == Vbmp3Stopped; }, 3s))
            << "still reported as playing a stream that is gone";
        std::this_thread::sleep_for(1s);
        const double cpu = processCpuSeconds() - cpu0;
        std::printf("%s: stopped; CPU %.3f s over the next second\n", c.name, cpu);
        // A spinning worker would use about a second.
        EXPECT_LT(cpu, 0.3);
        // The next play finds the server again and plays.
        dog.call("vbmp3_seek", 1s, [&] { engine.vbmp3_seek(from); });
        ASSERT_EQ(dog.call("vbmp3_play", 5s, [&] { return engine.vbmp3_play(); }), 1);
        EXPECT_TRUE(pollUntil([&] { return state(&pos) == Vbmp3Playing && pos >= from + 1; }, 5s))
            << "no sound after playing again: state " << state() << ", at " << pos << " s";
        EXPECT_TRUE(control.playerStream().has_value());
    }
    dog.call("vbmp3_stop", 2s, [&] { engine.vbmp3_stop(); });
    dog.call("vbmp3_free", 5s, [&] { engine.vbmp3_free(); });
}

INSTANTIATE_TEST_SUITE_P(Losses, EngineSinkLoss,
                         ::testing::Values(Case{"sink unloaded", Loss::SinkUnloaded},
                                           Case{"stream killed", Loss::StreamKilled}),
                         [](const auto &param) {
                             return param.param.loss == Loss::SinkUnloaded ? "SinkUnloaded"
                                                                           : "StreamKilled";
                         });

} // namespace

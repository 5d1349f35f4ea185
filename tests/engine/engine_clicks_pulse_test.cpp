// No click at the edges of the sound, heard at the null sink's monitor of the
// private sound server (scripts/with-pulse.sh, scripts/with-pipewire.sh):
// the real engine and its real output play a steady 440 Hz tone through a
// start, a pause, a resume, a seek, a volume move down and up and a stop,
// and the largest step between two neighbouring samples of the recording is
// set beside the tone's own steepest step. Every edge is a short ramp, so no
// step may be much steeper than the tone's own; with the ramps off (a ramp
// length of 0) the same run must show a step, or the judge hears nothing.
//
// Each action waits for the recording to show what it brings (the tone, the
// lower level, silence) in the samples rendered after it, never for a time
// on the clock, and the verdict comes from the recording's own samples.
#include "common/monitorrecording.h"
#include "engine/mp3engine.h"
#include "sound/systemoutput.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// ThreadSanitizer makes every thread several times slower, the worker's and
// libpulse's among them: a rewrite then reaches the sink within its lead of a
// few milliseconds only now and then (a step of 7 times the tone's own at a
// seek, on two busy cores). Such a build plays every edge, for its check of
// the threads, and still has to find the steps with the ramps off, but the
// steps with the ramps on are judged in the other builds.
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitized = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitized = true;
#else
constexpr bool kThreadSanitized = false;
#endif
#else
constexpr bool kThreadSanitized = false;
#endif

bool waitUntil(const std::function<bool()> &ready, std::chrono::seconds limit = 10s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The fixture's tone is at -6 dB: an RMS of about 11600 at full volume;
// volume 50 is a gain of 1/8.
constexpr double kFull = 8000;
constexpr double kLowFrom = 800;
constexpr double kLowTo = 2500;
constexpr double kSilent = 30;

// The largest step between two neighbouring samples of either channel, and
// where it is.
struct Step
{
    int size = 0;
    qsizetype frame = 0;
};

Step largestStep(const QByteArray &pcm, qsizetype fromFrame = 0, qsizetype toFrame = -1)
{
    const auto *s = reinterpret_cast<const int16_t *>(pcm.constData());
    const qsizetype frames = pcm.size() / 4;
    toFrame = toFrame < 0 ? frames : std::min(toFrame, frames);
    Step step;
    for (qsizetype i = std::max<qsizetype>(fromFrame, 1); i < toFrame; ++i)
        for (int c = 0; c < 2; ++c) {
            const int d = std::abs(int(s[2 * i + c]) - int(s[2 * (i - 1) + c]));
            if (d > step.size)
                step = {d, i};
        }
    return step;
}

// The tone's own steepest step: the median, over the windows at full level,
// of each window's largest step (a click inside one of them moves the
// median not at all).
int ownStep(const QByteArray &pcm, const std::vector<MonitorRecorder::Window> &windows, int frames)
{
    std::vector<int> steps;
    for (const auto &w : windows)
        if (w.rms > kFull)
            steps.push_back(largestStep(pcm, w.firstFrame, w.firstFrame + frames).size);
    if (steps.empty())
        return 0;
    std::nth_element(steps.begin(), steps.begin() + long(steps.size() / 2), steps.end());
    return steps[steps.size() / 2];
}

// Runs the edges with the given ramp length and returns the largest step
// of the recording against the tone's own; 0 when a stage was not heard.
struct Heard
{
    double ratio = 0;
    std::string where;
};

Heard playTheEdges(int rampMs, int recorderMs)
{
    Heard heard;
    MonitorRecorder rec;
    if (!rec.start(pulseSink(), recorderMs)) {
        ADD_FAILURE() << "parec does not start";
        return heard;
    }
    if (!waitUntil([&] { return rec.bytes() > 0; })) {
        ADD_FAILURE() << "parec records nothing";
        return heard;
    }
    // What the last `count` windows rendered after window `after` show.
    const auto shows = [&](size_t after, size_t count, double low, double high) {
        return waitUntil([&] {
            const auto w = rec.windows(after);
            return w.size() >= count &&
                   std::all_of(w.end() - long(count), w.end(),
                               [&](const auto &x) { return x.rms >= low && x.rms <= high; });
        });
    };
    // The recording lags what is asked by the server's and parec's latency:
    // a stage counts once 100 ms of its sound are there, after a further
    // 150 ms of anything.
    constexpr size_t kSettle = 15;
    constexpr size_t kHold = 10;
    std::string stages;
    const auto stage = [&](const char *what, const std::function<void()> &act, double low,
                           double high) {
        const size_t at = rec.windowCount();
        char line[64];
        std::snprintf(line, sizeof line, "; %s asked at %.2f s", what,
                      double(at) * 441 / MonitorRecorder::kRate);
        stages += line;
        act();
        if (!shows(at + kSettle, kHold, low, high)) {
            ADD_FAILURE() << "the recording never showed " << what;
            return false;
        }
        return true;
    };

    Mp3Engine engine(makeSystemOutput);
    Vbmp3Option option{{20, 10, rampMs, 0}};
    if (engine.vbmp3_setVbmp3Option(&option) != 1 || engine.vbmp3_init() != 1) {
        ADD_FAILURE() << "the engine does not start";
        return heard;
    }
    Vbmp3TrackInfo info;
    const std::string file = std::string(VEXA_FIXTURES_DIR) + "/cbr.mp3";
    if (engine.vbmp3_open(file.c_str(), &info) != 1) {
        ADD_FAILURE() << "cannot open " << file;
        return heard;
    }
    // The fixture is 3 s long and ends on a cut of its own: everything
    // happens in its first 2 s (the seek goes back to the start).
    const bool all = stage(
                         "the start", [&] { engine.vbmp3_play(); }, kFull, 1e9) &&
                     stage(
                         "the pause", [&] { engine.vbmp3_pause(); }, 0, kSilent) &&
                     stage(
                         "the resume", [&] { engine.vbmp3_restart(); }, kFull, 1e9) &&
                     stage(
                         "the seek", [&] { engine.vbmp3_seek(0); }, kFull, 1e9) &&
                     stage(
                         "volume 50", [&] { engine.vbmp3_setVolume(50, 50); }, kLowFrom, kLowTo) &&
                     stage(
                         "volume 100", [&] { engine.vbmp3_setVolume(100, 100); }, kFull, 1e9) &&
                     stage(
                         "the stop", [&] { engine.vbmp3_stop(); }, 0, kSilent);
    engine.vbmp3_free();
    const std::vector<MonitorRecorder::Window> windows = rec.windows();
    const QByteArray pcm = rec.stop();
    if (!all)
        return heard;
    const int own = ownStep(pcm, windows, 441);
    if (own <= 0) {
        ADD_FAILURE() << "no stretch of the tone at full level";
        return heard;
    }
    const Step step = largestStep(pcm);
    heard.ratio = double(step.size) / own;
    char where[160];
    std::snprintf(where, sizeof where,
                  "largest step %d at %.3f s of the recording, the tone's own %d", step.size,
                  double(step.frame) / MonitorRecorder::kRate, own);
    heard.where = where + stages;
    return heard;
}

} // namespace

TEST(EngineClicksPulse, EveryEdgeIsARampAndWithoutRampsTheStepsShow)
{
    if (pulseSink().isEmpty())
        GTEST_SKIP() << "needs the null sink of scripts/with-pulse.sh";
    // Above this the step is heard as a click (a ramp of a few ms adds a
    // few per cent to the tone's own step; a cut of the tone adds up to
    // sixteen times it).
    constexpr double kMargin = 1.5;
    // The recorder's latency is the sink's too, unless the player asks for
    // less: at 10 ms the sink takes sound just ahead of the ear; at 50 ms it
    // has taken as much of the stream as it does for the player alone, and a
    // change written before that is heard only after it, as a step. PipeWire
    // runs its graph at its longest quantum there.
    struct Case
    {
        int rampMs;
        int recorderMs;
        bool clicks;
    };
    for (const Case c : {Case{5, 10, false}, Case{5, 50, false}, Case{0, 10, true}}) {
        SCOPED_TRACE("ramp " + std::to_string(c.rampMs) + " ms, recorder " +
                     std::to_string(c.recorderMs) + " ms");
        const Heard heard = playTheEdges(c.rampMs, c.recorderMs);
        if (heard.ratio == 0)
            continue; // a stage failed, reported above
        if (c.clicks)
            EXPECT_GT(heard.ratio, kMargin) << "no step found with the ramps off: " << heard.where;
        else if (kThreadSanitized)
            std::printf("under ThreadSanitizer, not judged: %.2f, %s\n", heard.ratio,
                        heard.where.c_str());
        else
            EXPECT_LE(heard.ratio, kMargin) << "a click: " << heard.where;
    }
}

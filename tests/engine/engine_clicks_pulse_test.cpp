// No click at the edges of the sound, heard at the null sink's monitor of the
// private sound server (scripts/with-pulse.sh, scripts/with-pipewire.sh, with
// --rate for a sink and a PipeWire graph at another rate than 44.1 kHz): the
// real engine and its real output play a steady 440 Hz tone through a start,
// a pause, a resume, a seek, a volume move down and up and a stop, and the
// largest step between two neighbouring samples around each edge is set
// beside the tone's own steepest step. Every edge is a short ramp, so no step
// may be much steeper than the tone's own; with the ramps off (a ramp length
// of 0) the same run must show a step, or the judge hears nothing.
//
// A dropout - a short stretch of silence inside the sound, entered and left
// abruptly, where the sink played nothing of the stream for a while - is told
// apart from a step at an edge and reported as such; both are heard.
//
// The cases are the rigs a desktop gives: the recorder at 10 ms (a client
// that wants sound just ahead of the ear and so sets PipeWire's quantum
// small), at 50 ms and at the server's default (a large quantum); a second
// client's stream of silence on the same sink, started while the tone plays,
// that asks for a latency of its own and so moves the quantum under the
// player.
//
// Each action waits for the recording to show what it brings (the tone, the
// lower level, silence) in the samples rendered after it, never for a time
// on the clock, and the verdict comes from the recording's own samples.
#include "common/childprocess.h"
#include "common/monitorrecording.h"
#include "engine/mp3engine.h"
#include "sound/systemoutput.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A sanitizer makes every thread slower, the worker's and libpulse's among
// them: ThreadSanitizer several times, AddressSanitizer about twice. A
// rewrite then reaches the sink within its lead only now and then on a busy
// machine (a step of 7 times the tone's own at a seek on two busy cores under
// ThreadSanitizer; 10 to 12 times at a pause beside a second stream under
// AddressSanitizer, in a suite run beside other builds). Such a build plays
// every edge, for its check of the threads and the memory, and still has to
// find the steps with the ramps off, but the steps with the ramps on and the
// dropouts are judged in the plain builds, which time the edges as the
// program does.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

bool waitUntil(const std::function<bool()> &ready, std::chrono::seconds limit = 15s)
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
// Above this a step is heard as a click (a ramp of a few ms adds a few per
// cent to the tone's own step; a cut of the tone adds up to sixteen times it).
constexpr double kMargin = 1.5;

// The rig the program runs beside: the server's kind and its sink's rate.
struct Rig
{
    std::string server;
    int rate;
};

Rig rig()
{
    const char *kind = std::getenv("VEXA_SOUND_SERVER");
    const char *rate = std::getenv("VEXA_SOUND_RATE");
    return {kind ? kind : "pulseaudio", rate ? std::atoi(rate) : 44100};
}

const int16_t *samples(const QByteArray &pcm)
{
    return reinterpret_cast<const int16_t *>(pcm.constData());
}

// A stretch of frames [first, end).
struct Span
{
    qsizetype first;
    qsizetype end;
};

// The largest absolute sample of either channel in [first, end).
int peak(const QByteArray &pcm, qsizetype first, qsizetype end)
{
    const int16_t *s = samples(pcm);
    first = std::max<qsizetype>(first, 0);
    end = std::min(end, pcm.size() / 4);
    int p = 0;
    for (qsizetype i = 2 * first; i < 2 * end; ++i)
        p = std::max(p, std::abs(int(s[i])));
    return p;
}

// Dropouts: stretches of 1 to 50 ms where both channels are near silence,
// inside sound that is there within 5 ms on both sides and that breaks off
// into the stretch and starts again out of it abruptly (the last and the first
// millisecond as loud as the 5 ms around them, where a ramp of the player's
// would be at a fifth of it).
std::vector<Span> dropouts(const QByteArray &pcm, int rate)
{
    const int16_t *s = samples(pcm);
    const qsizetype frames = pcm.size() / 4;
    const qsizetype ms = rate / 1000;
    const auto quiet = [&](qsizetype i) {
        return std::abs(int(s[2 * i])) < kSilent && std::abs(int(s[2 * i + 1])) < kSilent;
    };
    const auto abrupt = [&](qsizetype near, qsizetype far) {
        const qsizetype a = std::min(near, far), b = std::max(near, far);
        const int wide = peak(pcm, a, b);
        const int edge = near < far ? peak(pcm, near, near + ms) : peak(pcm, near - ms, near);
        return wide > 1000 && edge * 2 >= wide;
    };
    std::vector<Span> found;
    for (qsizetype i = 5 * ms; i < frames;) {
        if (!quiet(i)) {
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < frames && quiet(j))
            ++j;
        if (j - i >= ms && j - i <= 50 * ms && j + 5 * ms <= frames && abrupt(i, i - 5 * ms) &&
            abrupt(j, j + 5 * ms))
            found.push_back({i, j});
        i = j;
    }
    return found;
}

// The largest step between two neighbouring samples of either channel in
// [first, end), leaving out the borders of the dropouts given.
struct Step
{
    int size = 0;
    qsizetype frame = 0;
};

Step largestStep(const QByteArray &pcm, qsizetype first, qsizetype end,
                 const std::vector<Span> &leaveOut = {})
{
    const int16_t *s = samples(pcm);
    end = std::min(end, pcm.size() / 4);
    Step step;
    for (qsizetype i = std::max<qsizetype>(first, 1); i < end; ++i) {
        if (std::any_of(leaveOut.begin(), leaveOut.end(),
                        [i](const Span &d) { return i >= d.first - 1 && i <= d.end + 1; }))
            continue;
        for (int c = 0; c < 2; ++c) {
            const int d = std::abs(int(s[2 * i + c]) - int(s[2 * (i - 1) + c]));
            if (d > step.size)
                step = {d, i};
        }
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

struct Case
{
    const char *name;
    int rampMs;
    int recorderMs;     // 0: the server's default
    int secondClientMs; // -1: none; 0: a second stream at the server's default
    bool clicks;        // the ramps are off: a step must show
    // The recorder joins a second after the start, as when it is started
    // beside a player already playing: PipeWire's quantum, chosen for the
    // player alone, then becomes the recorder's.
    bool recorderJoins = false;
};

// GoogleTest names the case by this in its list of failures.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

std::string describe(const Rig &r, const Case &c)
{
    auto ms = [](int v) { return v > 0 ? std::to_string(v) + " ms" : std::string("default"); };
    std::string text = r.server + ", sink at " + std::to_string(r.rate) + " Hz, ramp " +
                       std::to_string(c.rampMs) + " ms, recorder " + ms(c.recorderMs);
    if (c.recorderJoins)
        text += " joining while the tone plays";
    if (c.secondClientMs >= 0)
        text += ", a second stream at " + ms(c.secondClientMs);
    return text;
}

// What one run heard around one edge.
struct Edge
{
    std::string what;
    double askedAt; // s of the recording, as far as it had come
    bool judged;
    Step step;
    Span span{0, 0}; // the frames that are this edge's
};

struct Heard
{
    bool complete = false;
    int own = 0;
    std::vector<Edge> edges;
    std::vector<Span> dropouts;
    int rate = 0;
};

Heard playTheEdges(const Rig &r, const Case &c)
{
    Heard heard;
    const int windowFrames = r.rate / 100;
    heard.rate = r.rate;
    MonitorRecorder rec;
    const auto startRecorder = [&] {
        if (!rec.start(pulseSink(), c.recorderMs, windowFrames, r.rate)) {
            ADD_FAILURE() << "parec does not start";
            return false;
        }
        if (!waitUntil([&] { return rec.bytes() > 0; })) {
            ADD_FAILURE() << "parec records nothing";
            return false;
        }
        return true;
    };
    if (!c.recorderJoins && !startRecorder())
        return heard;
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
    // 150 ms of anything. Whatever the edge brings is rendered after the
    // recording as it stood when the edge was asked, and before the next
    // edge is asked: that stretch is the edge's.
    constexpr size_t kSettle = 15;
    constexpr size_t kHold = 10;
    std::vector<size_t> askedAt;
    const auto stage = [&](const char *what, const std::function<void()> &act, double low,
                           double high, bool judged = true) {
        const size_t at = rec.windowCount();
        askedAt.push_back(at);
        heard.edges.push_back({what, double(at) * windowFrames / r.rate, judged, {}});
        act();
        if (!shows(at + kSettle, kHold, low, high)) {
            ADD_FAILURE() << describe(r, c) << ": the recording never showed " << what;
            return false;
        }
        return true;
    };

    // A second client on the same sink, a stream of silence as a desktop's
    // other programs keep open, started while the tone plays. Its arrival is
    // a stretch of its own, printed but not judged: when it makes PipeWire's
    // quantum smaller, the server itself skips a piece of every stream that
    // has much queued (a 440 Hz tone played by pacat with 200 ms queued
    // showed a step of 18711 there, with 40 ms none).
    ChildProcess second;
    const auto startSecond = [&] {
        if (c.secondClientMs < 0)
            return true;
        const size_t at = rec.windowCount();
        askedAt.push_back(at);
        heard.edges.push_back(
            {"the second stream joins", double(at) * windowFrames / r.rate, false, {}});
        std::vector<std::string> args{"--playback",
                                      "--device=" + pulseSink().toStdString(),
                                      "--raw",
                                      "--format=s16le",
                                      "--rate=" + std::to_string(r.rate),
                                      "--channels=2",
                                      "--client-name=second client"};
        if (c.secondClientMs > 0)
            args.push_back("--latency-msec=" + std::to_string(c.secondClientMs));
        args.push_back("/dev/zero");
        second.discardErrors();
        if (!second.start("pacat", args)) {
            ADD_FAILURE() << "pacat does not start";
            return false;
        }
        // Whatever the arrival does to the sound must stay out of the next
        // edge's stretch: the server takes the stream into its graph, and
        // the recording catches up with that, before the next edge. With the
        // recorder at the server's default, the step the arrival brings came
        // up to 1.7 s after it (seen with the player doing nothing for 3 s
        // after it), so the stretch lasts until the recording holds 3 s past
        // the arrival.
        const auto joined = std::chrono::steady_clock::now();
        if (!waitUntil([&] {
                const auto pieces = rec.fragments();
                return !pieces.empty() && pieces.back().arrival > joined + 3s;
            })) {
            ADD_FAILURE() << describe(r, c) << ": the recording stopped";
            return false;
        }
        return true;
    };

    Mp3Engine engine(makeSystemOutput);
    Vbmp3Option option{{20, 10, c.rampMs, 0}};
    if (engine.vbmp3_setVbmp3Option(&option) != 1 || engine.vbmp3_init() != 1) {
        ADD_FAILURE() << "the engine does not start";
        return heard;
    }
    Vbmp3TrackInfo info;
    const std::string file = std::string(VEXA_FIXTURES_DIR) + "/tone40.mp3";
    if (engine.vbmp3_open(file.c_str(), &info) != 1) {
        ADD_FAILURE() << "cannot open " << file;
        return heard;
    }
    // The fixture is 40 s long; a recorder of large pieces takes a few
    // seconds for each edge, and the seek goes back to the start.
    // A recorder that joins late finds the tone playing: its start is not
    // heard, and the stretch until the recording shows the tone is not judged.
    // As in a user's run (the player started, parec started beside it, a
    // pause some seconds in), the tone goes on for 2.5 s beside the recorder
    // before the pause: a pause a quarter of a second after the recorder
    // joined was click-free on PipeWire, one 2.5 s after it was not.
    const auto start = [&] {
        if (!c.recorderJoins)
            return stage(
                "the start", [&] { engine.vbmp3_play(); }, kFull, 1e9);
        if (engine.vbmp3_play() != 1)
            return false;
        std::this_thread::sleep_for(1s);
        const auto playOn = [] { std::this_thread::sleep_for(2500ms); };
        return startRecorder() && stage("the recorder joins", playOn, kFull, 1e9, false);
    };
    const bool all = start() && startSecond() &&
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
    second.terminate();
    const std::vector<MonitorRecorder::Window> windows = rec.windows();
    const QByteArray pcm = rec.stop();
    if (!all)
        return heard;
    heard.own = ownStep(pcm, windows, windowFrames);
    if (heard.own <= 0) {
        ADD_FAILURE() << describe(r, c) << ": no stretch of the tone at full level";
        return heard;
    }
    heard.dropouts = dropouts(pcm, r.rate);
    for (size_t k = 0; k < heard.edges.size(); ++k) {
        const qsizetype first = qsizetype(askedAt[k]) * windowFrames;
        const qsizetype end =
            k + 1 < askedAt.size() ? qsizetype(askedAt[k + 1]) * windowFrames : pcm.size() / 4;
        heard.edges[k].step = largestStep(pcm, first, end, heard.dropouts);
        heard.edges[k].span = {first, end};
    }
    heard.complete = true;
    return heard;
}

std::string caseName(const testing::TestParamInfo<Case> &c)
{
    return c.param.name;
}

class EngineClicksPulse : public testing::TestWithParam<Case>
{
};

TEST_P(EngineClicksPulse, EveryEdgeIsARampAndWithoutRampsTheStepsShow)
{
    if (pulseSink().isEmpty())
        GTEST_SKIP() << "needs the null sink of scripts/with-pulse.sh";
    const Rig r = rig();
    const Case c = GetParam();
    const std::string config = describe(r, c);
    const Heard heard = playTheEdges(r, c);
    if (!heard.complete)
        return; // a stage failed, reported above
    // Every edge's figure, whatever the verdict, for the log.
    std::printf("%s: the tone's own step %d\n", config.c_str(), heard.own);
    double largest = 0;
    for (const Edge &e : heard.edges) {
        const double ratio = double(e.step.size) / heard.own;
        std::printf("  %-23s at %6.2f s: largest step %5d = %5.2f x the tone's own, at %.4f s%s\n",
                    e.what.c_str(), e.askedAt, e.step.size, ratio,
                    double(e.step.frame) / heard.rate, e.judged ? "" : " (not judged)");
        if (!e.judged)
            continue;
        largest = std::max(largest, ratio);
        if (c.clicks || kSanitized)
            continue;
        EXPECT_LE(ratio, kMargin) << config << ": a click at " << e.what << " (asked at "
                                  << e.askedAt << " s of the recording): a step of " << e.step.size
                                  << ", " << ratio << " times the tone's own " << heard.own
                                  << ", at " << double(e.step.frame) / heard.rate << " s";
    }
    for (const Span &d : heard.dropouts) {
        const double at = double(d.first) / heard.rate;
        const double len = double(d.end - d.first) * 1000 / heard.rate;
        std::string during = "before the start";
        for (const Edge &e : heard.edges)
            if (d.first >= e.span.first)
                during = "after " + e.what;
        std::printf("  a dropout of %.1f ms at %.4f s, %s\n", len, at, during.c_str());
        if (!c.clicks && !kSanitized) {
            ADD_FAILURE() << config << ": a dropout, " << len
                          << " ms of silence inside the sound at " << at << " s of the recording, "
                          << during << " (the sink played nothing of the stream for a while)";
        }
    }
    if (kSanitized && !c.clicks)
        std::printf("  under a sanitizer, not judged\n");
    if (c.clicks) {
        EXPECT_GT(largest, kMargin) << config << ": no step found with the ramps off";
    }
}

// The recorder's latency is the sink's too, unless the player asks for
// less: at 10 ms the sink takes sound just ahead of the ear; at 50 ms or at
// the server's default it has taken as much of the stream as it does for
// the player alone, and a change written before that is heard only after
// it, as a step. PipeWire runs its graph at its longest quantum there,
// unless another client asks for less.
INSTANTIATE_TEST_SUITE_P(Rigs, EngineClicksPulse,
                         testing::Values(Case{"Recorder10ms", 5, 10, -1, false},

                                         Case{"Recorder50ms", 5, 50, -1, false},
                                         Case{"RecorderDefault", 5, 0, -1, false},
                                         Case{"Recorder10msJoiningLate", 5, 10, -1, false, true},
                                         Case{"Recorder10msSecondStreamDefault", 5, 10, 0, false},
                                         Case{"Recorder50msSecondStream10ms", 5, 50, 10, false},
                                         Case{"RecorderDefaultSecondStream10ms", 5, 0, 10, false},
                                         Case{"NoRampsRecorder10ms", 0, 10, -1, true},
                                         Case{"NoRampsRecorderDefault", 0, 0, -1, true}),
                         caseName);

} // namespace

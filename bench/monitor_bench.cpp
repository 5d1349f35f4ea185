// How fast a pause falls silent and a seek sounds from its new place, heard
// at the null sink's monitor of the sound server the program runs beside
// (scripts/with-pulse.sh or scripts/with-pipewire.sh), through the engine's
// real output; worst and median of 20 each, beside the floor that the server
// itself sets: how far ahead of the ear it plays, as it reports it during the
// run, + the ramp + 10 ms. That is the sink's latency on PulseAudio (pactl,
// read just before each pause and seek) and the graph's quantum on PipeWire
// (the audio period pw-profiler logs for every cycle of the run; the median
// counts). No edge may be faster than the server lets a change be heard,
// and none may trade its ramp for speed.
//
// The file: 30 s of a 440 Hz tone, then 30 s of digital silence.
//  - pause: playing in the tone, vbmp3_pause at t; the figure is the time from
//    t to the first moment after which the monitor stays silent;
//  - seek: playing in the silence, vbmp3_seek into the tone at t; the figure
//    is the time from t to the first loud moment at the monitor.
// The recorder's own latency is taken out by stamping every sample with the
// moment the sink played it, from the sample clock rather than from when it
// reached this program (see Monitor); the delay taken out is printed with the
// figures, and so are the same figures stamped as the samples arrived (the
// recorder's delay left in: an upper bound).
//   monitor_bench [RECORDER_MS]   the recorder's fragment, 10 ms unless given;
// the recorder's latency is the sink's too unless the player asks for less:
// at 10 ms the sink takes sound just ahead of the ear; 50 ms or more leaves
// the sink at the latency the player asks for, as where it plays alone. The
// sample clock's stamps are then as coarse as the fragment, and early by up
// to it: the figures stamped on arrival are the ones to read there.
#include "common/childprocess.h"
#include "engine/mp3engine.h"
#include "sound/systemoutput.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
constexpr int kRate = 44100;
constexpr int kWindow = 88; // 2 ms, the unit of loudness

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

// Runs a shell command line to its end; true when it succeeded.
bool run(const std::string &cmd)
{
    ChildProcess sh;
    return sh.start("sh", {"-c", cmd}) && sh.waitForExit(std::chrono::minutes(5)) == 0;
}

// Loudness of the monitor in 2 ms windows, counted in samples since the
// recording began. The sink's clock and ours both run on the system's
// monotonic clock, so sample n was captured at start + n / rate; start is the
// earliest the fragments' arrival allows (each fragment arrives after its last
// sample was captured: start <= arrival - samples so far / rate for every
// one). It is fixed anew for every pause or seek, from the fragments of the
// 250 ms of steady sound before it, because the count and the clock part
// now and then across a flush (a sink that renders ahead does not send its
// monitor a stretch twice: rewritten with the same samples 5 ms ahead of the
// frame heard, PulseAudio's monitor showed no step in 18 events). What a fragment
// spends between the sink and this program - the recorder's own latency - is
// thereby taken out; the fragment that came quickest counts as having taken
// no time, so the figures are, if anything, late by its delay.
// It records in this process through libpulse rather than through the tests'
// parec recorder (tests/common/monitorrecording.h): with parec's pieces the
// sample clock put a seek's new sound at the very moment of the call, before
// the decoder could have made it.
class Monitor
{
public:
    bool start(const std::string &source, int fragmentMs)
    {
        const pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 2};
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        attr.fragsize = uint32_t(fragmentMs * kRate / 1000 * 4);
        int err = 0;
        m_pa = pa_simple_new(nullptr, "vexa monitor_bench", PA_STREAM_RECORD, source.c_str(),
                             "monitor", &spec, nullptr, &attr, &err);
        if (!m_pa) {
            std::fprintf(stderr, "monitor_bench: cannot record %s: %s\n", source.c_str(),
                         pa_strerror(err));
            return false;
        }
        m_thread = std::thread([this] { read(); });
        return true;
    }
    ~Monitor()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_pa)
            pa_simple_free(m_pa);
    }

    // Whether the last `span` recorded was all loud (or all silent).
    bool steady(bool loud, std::chrono::milliseconds span)
    {
        std::lock_guard lk(m_m);
        const size_t n = size_t(span.count()) * kRate / 1000 / kWindow;
        if (m_windows.size() < n)
            return false;
        return std::all_of(m_windows.end() - long(n), m_windows.end(), [loud](const Window &w) {
            return loud ? w.rms > kLoud : w.rms < kSilent;
        });
    }

    // Fixes the start of the recording from the fragments that arrived in
    // the 250 ms before t (steady sound), for the queries about t below.
    void alignAt(Clock::time_point t)
    {
        std::lock_guard lk(m_m);
        m_start = Clock::time_point::max();
        for (const Fragment &f : m_fragments)
            if (f.arrival <= t && f.arrival > t - 250ms)
                m_start = std::min(m_start, f.arrival - samplesToDuration(f.endSample));
        for (const Fragment &f : m_fragments)
            if (f.arrival <= t && f.arrival > t - 250ms)
                m_delayMs.push_back(ms(f.arrival - (m_start + samplesToDuration(f.endSample))));
    }
    // How a window is stamped: by the sample clock (the recorder's delay
    // taken out), or when its fragment reached this program (delay kept: an
    // upper bound).
    enum class Stamp
    {
        SampleClock,
        Arrival
    };

    // The time from t to the first moment after which the monitor stayed
    // silent until `until`; negative when it was not silent at `until`.
    double silentFrom(Clock::time_point t, Clock::time_point until, Stamp how)
    {
        std::lock_guard lk(m_m);
        Clock::time_point from{};
        bool quiet = false;
        bool any = false;
        for (const Window &w : m_windows) {
            const Clock::time_point at = stamp(w, how);
            if (at + 2ms <= t || at > until)
                continue;
            any = true;
            if (w.rms < kSilent) {
                if (!quiet)
                    from = at;
                quiet = true;
            } else {
                quiet = false;
            }
        }
        return any && quiet ? std::max(0.0, ms(from - t)) : -1;
    }
    // The time from t to the first loud moment; negative when there was none.
    double loudFrom(Clock::time_point t, Stamp how)
    {
        std::lock_guard lk(m_m);
        for (const Window &w : m_windows) {
            const Clock::time_point at = stamp(w, how);
            if (at + 2ms > t && w.rms > kLoud)
                return std::max(0.0, ms(at - t));
        }
        return -1;
    }
    // The time from t to the first window at most (below) or at least
    // (above) level; negative when there was none before until.
    double levelFrom(Clock::time_point t, Clock::time_point until, double level, bool below,
                     Stamp how)
    {
        std::lock_guard lk(m_m);
        for (const Window &w : m_windows) {
            const Clock::time_point at = stamp(w, how);
            if (at + 2ms <= t || at > until)
                continue;
            if (below ? w.rms <= level : w.rms >= level)
                return std::max(0.0, ms(at - t));
        }
        return -1;
    }
    // The loudness of the windows from `from` to `to`, as an RMS, stamped by
    // the sample clock.
    double rmsBetween(Clock::time_point from, Clock::time_point to)
    {
        std::lock_guard lk(m_m);
        double sum = 0;
        int n = 0;
        for (const Window &w : m_windows) {
            const Clock::time_point at = stamp(w, Stamp::SampleClock);
            if (at >= from && at + 2ms <= to) {
                sum += w.rms * w.rms;
                ++n;
            }
        }
        return n ? std::sqrt(sum / n) : 0;
    }
    // The largest step between two neighbouring samples of the left channel
    // from `from` to `to`, stamped by the sample clock.
    int maxStep(Clock::time_point from, Clock::time_point to)
    {
        std::lock_guard lk(m_m);
        int step = 0;
        for (size_t i = 1; i < m_left.size(); ++i) {
            const Clock::time_point at = m_start + samplesToDuration(int64_t(i));
            if (at < from || at > to)
                continue;
            step = std::max(step, std::abs(int(m_left[i]) - int(m_left[i - 1])));
        }
        return step;
    }
    // Stretches of silence inside the sound from `from` to `to`, by the sample
    // clock: at least 1 ms and at most 50 ms of near-zero samples with the
    // tone at full level within 5 ms on both sides. An edge of the player's
    // is a ramp into or out of a longer silence; such a stretch is the sound
    // server's graph missing a cycle (a dropout), which the largest step
    // around an event also counts when it falls inside its window.
    int dropouts(Clock::time_point from, Clock::time_point to)
    {
        std::lock_guard lk(m_m);
        const auto near = [&](size_t a, size_t b) {
            int peak = 0;
            for (size_t k = a; k < b && k < m_left.size(); ++k)
                peak = std::max(peak, std::abs(int(m_left[k])));
            return peak;
        };
        constexpr size_t kSide = kRate / 200;
        int n = 0;
        for (size_t i = kSide; i < m_left.size();) {
            if (std::abs(int(m_left[i])) >= kSilent) {
                ++i;
                continue;
            }
            size_t j = i;
            while (j < m_left.size() && std::abs(int(m_left[j])) < kSilent)
                ++j;
            const Clock::time_point at = m_start + samplesToDuration(int64_t(i));
            if (j - i >= kRate / 1000 && j - i <= kRate / 20 && at >= from && at <= to &&
                near(i - kSide, i) > 4000 && near(j, j + kSide) > 4000)
                ++n;
            i = j;
        }
        return n;
    }
    double medianDelayMs()
    {
        std::lock_guard lk(m_m);
        return median(m_delayMs);
    }
    double worstDelayMs()
    {
        std::lock_guard lk(m_m);
        return m_delayMs.empty() ? -1 : *std::max_element(m_delayMs.begin(), m_delayMs.end());
    }

private:
    static constexpr double kSilent = 30; // of 32767
    static constexpr double kLoud = 1000;
    struct Window
    {
        int64_t firstSample;
        double rms;
        Clock::time_point arrival;
    };

    Clock::time_point stamp(const Window &w, Stamp how) const
    {
        return how == Stamp::Arrival ? w.arrival : m_start + samplesToDuration(w.firstSample);
    }
    struct Fragment
    {
        int64_t endSample;
        Clock::time_point arrival;
    };

    static Clock::duration samplesToDuration(int64_t n)
    {
        return std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(double(n) / kRate));
    }

    void read()
    {
        std::vector<int16_t> buf(kWindow * 5 * 2);
        int64_t samples = 0;
        while (!m_stop) {
            int err = 0;
            if (pa_simple_read(m_pa, buf.data(), buf.size() * 2, &err) < 0)
                return;
            const Clock::time_point now = Clock::now();
            std::lock_guard lk(m_m);
            for (size_t f = 0; f < buf.size() / 2; f += kWindow) {
                double sum = 0;
                for (size_t i = f * 2; i < (f + kWindow) * 2; ++i)
                    sum += double(buf[i]) * buf[i];
                m_windows.push_back({samples + int64_t(f), std::sqrt(sum / (kWindow * 2)), now});
            }
            for (size_t i = 0; i < buf.size(); i += 2)
                m_left.push_back(buf[i]);
            samples += int64_t(buf.size() / 2);
            m_fragments.push_back({samples, now});
        }
    }

    pa_simple *m_pa = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_m;
    std::vector<Window> m_windows;
    std::vector<int16_t> m_left; // every sample of the left channel
    std::vector<Fragment> m_fragments;
    Clock::time_point m_start{};
    std::vector<double> m_delayMs;
};

// The ramp of every edge, as the player sets it.
constexpr int kRampMs = 5;

// How far ahead of the ear the server plays, as it says itself during the
// run. PulseAudio: the sink's latency as pactl reports it ("Latency: N usec"),
// read when asked. PipeWire: its pulse server reports no sink latency (pactl
// gives 0), so the graph's quantum is read from pw-profiler, which logs one
// line per cycle of the graph, the audio period in microseconds first (its
// own plots label that column "Audio period").
class ServerLatency
{
public:
    ServerLatency(std::string kind, std::string sink, std::string dir)
        : m_kind(std::move(kind)), m_sink(std::move(sink)), m_log(dir + "/profiler.log"),
          m_dir(std::move(dir))
    {}
    bool pipewire() const { return m_kind == "pipewire"; }

    bool start()
    {
        if (!pipewire())
            return true;
        // It writes its plot scripts beside the log, in its working directory.
        m_profiler.discardErrors();
        if (!m_profiler.start("sh", {"-c", "cd '" + m_dir + "' && exec pw-profiler -o '" + m_log +
                                               "' >/dev/null"}))
            return false;
        // It logs only the cycles of a running graph: nothing plays yet. A
        // moment to connect, so that it sees the first cycles.
        std::this_thread::sleep_for(500ms);
        return true;
    }

    // PulseAudio: the sink's latency now, in ms, kept; -1 when pactl does not
    // say. PipeWire: nothing (the profiler logs every cycle).
    double sample()
    {
        if (pipewire())
            return -1;
        ChildProcess pactl;
        if (!pactl.start("pactl", {"list", "sinks"}) ||
            pactl.waitForExit(std::chrono::seconds(10)) != 0)
            return -1;
        const std::string out = pactl.output().toStdString();
        const size_t name = out.find("Name: " + m_sink + "\n");
        if (name == std::string::npos)
            return -1;
        const size_t at = out.find("Latency: ", name);
        if (at == std::string::npos)
            return -1;
        const double ms = std::atof(out.c_str() + at + 9) / 1000;
        m_ms.push_back(ms);
        return ms;
    }

    // PipeWire: ends the profiler and reads its log.
    void stop()
    {
        if (!pipewire() || !m_profiler.running())
            return;
        ::kill(m_profiler.pid(), SIGINT);
        m_profiler.waitForExit(std::chrono::seconds(5));
        std::ifstream in(m_log);
        std::string line;
        while (std::getline(in, line))
            if (const double us = std::atof(line.c_str()); us > 0)
                m_ms.push_back(us / 1000);
    }

    const std::vector<double> &samplesMs() const { return m_ms; }
    double largestMs() const
    {
        return m_ms.empty() ? -1 : *std::max_element(m_ms.begin(), m_ms.end());
    }
    // The figure the floor is built on. PulseAudio: the largest reading, as
    // the null sink's latency falls from its whole block to nothing while it
    // plays each block it rendered ahead. PipeWire: the median period, the
    // quantum itself (the periods of single cycles spread around it as the
    // timer wakes the graph early or late).
    double counted() const { return pipewire() ? median(m_ms) : largestMs(); }
    const char *countedWhat() const
    {
        return pipewire() ? "the median period" : "the largest reading";
    }
    double leastMs() const
    {
        return m_ms.empty() ? -1 : *std::min_element(m_ms.begin(), m_ms.end());
    }
    const char *what() const
    {
        return pipewire() ? "the graph's quantum (pw-profiler)" : "the sink's latency (pactl)";
    }

private:
    std::string m_kind, m_sink, m_log, m_dir;
    ChildProcess m_profiler;
    std::vector<double> m_ms;
};

// A figure beside its floor: the server's latency + the ramp + 10 ms.
void row(const char *what, double ours, double floor, bool judged)
{
    if (ours < 0) {
        std::printf("%-44s %10s    | floor %8.2f ms | not measured\n", what, "n/a", floor);
        return;
    }
    std::printf("%-44s %10.2f ms | floor %8.2f ms | ratio %.2f%s\n", what, ours, floor,
                ours / floor, !judged || ours <= floor ? "" : "  MISSED");
}

bool waitFor(const std::function<bool()> &cond, Clock::duration limit)
{
    const auto end = Clock::now() + limit;
    while (!cond()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    const int recorderMs = argc > 1 ? std::atoi(argv[1]) : 10;
    if (recorderMs <= 0) {
        std::fprintf(stderr, "usage: monitor_bench [RECORDER_MS]\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const char *server = std::getenv("PULSE_SERVER");
    const char *sinkEnv = std::getenv("VEXA_PULSE_SINK");
    const char *kindEnv = std::getenv("VEXA_SOUND_SERVER");
    if (!server || !sinkEnv) {
        std::fprintf(stderr, "monitor_bench: run it beside scripts/with-pulse.sh or "
                             "scripts/with-pipewire.sh\n");
        return 2;
    }
    const std::string kind = kindEnv ? kindEnv : "pulseaudio";
    const char *rateEnv = std::getenv("VEXA_SOUND_RATE");

    char tmpl[] = "/tmp/vexa-monitor-bench.XXXXXX";
    if (!mkdtemp(tmpl))
        return 2;
    const std::string dir = tmpl;
    const std::string file = dir + "/toneThenSilence.mp3";
    if (!run("sox -n -r 44100 -c 2 -b 16 '" + dir + "/t.wav' synth 30 sine 440 gain -6 pad 0 30") ||
        !run("lame --quiet -b 128 '" + dir + "/t.wav' '" + file + "'")) {
        std::fprintf(stderr, "monitor_bench: could not make the file (sox, lame)\n");
        return 2;
    }
    std::printf("sound server: %s (%s), sink %s at %s Hz, recorder's fragment %d ms\n",
                kind.c_str(), server, sinkEnv, rateEnv ? rateEnv : "44100", recorderMs);
    ServerLatency latency(kind, sinkEnv, dir);
    if (!latency.start()) {
        std::fprintf(stderr, "monitor_bench: pw-profiler does not start\n");
        return 2;
    }

    Monitor monitor;
    if (!monitor.start(std::string(sinkEnv) + ".monitor", recorderMs))
        return 1;
    Mp3Engine engine(makeSystemOutput);
    Vbmp3TrackInfo info;
    Vbmp3Option option{{20, 10, kRampMs, 0}};
    if (engine.vbmp3_setVbmp3Option(&option) != 1 || engine.vbmp3_init() != 1 ||
        engine.vbmp3_open(file.c_str(), &info) != 1 || engine.vbmp3_play() != 1) {
        std::fprintf(stderr, "monitor_bench: the engine does not play\n");
        return 1;
    }
    // Past the sink's first wake-up: sound at the monitor.
    if (!waitFor([&] { return monitor.steady(true, 300ms); }, 10s)) {
        std::fprintf(stderr, "monitor_bench: no sound at the monitor\n");
        return 1;
    }

    // The tone's own steepest step between two samples, at full volume.
    monitor.alignAt(Clock::now());
    const int ownStep = std::max(1, monitor.maxStep(Clock::now() - 250ms, Clock::now() - 20ms));

    std::mt19937 gen(7);
    using Stamp = Monitor::Stamp;
    // When each event was asked for, and until when its result was recorded.
    struct Event
    {
        Clock::time_point t;
        Clock::time_point until;
    };
    std::vector<Event> pauses, resumes, volumeDowns, volumeUps, seeksOut, seeksIn;
    int failed = 0;
    const auto intoTone = [&] {
        engine.vbmp3_seek(2 + int32_t(gen() % 20));
        if (waitFor([&] { return monitor.steady(true, 300ms); }, 5s))
            return true;
        ++failed;
        return false;
    };
    const auto jitter = [&] { std::this_thread::sleep_for(std::chrono::milliseconds(gen() % 50)); };
    for (int i = 0; i < 20; ++i) {
        if (!intoTone()) {
            engine.vbmp3_restart();
            continue;
        }
        latency.sample();
        jitter();
        auto t = Clock::now();
        engine.vbmp3_pause();
        std::this_thread::sleep_for(400ms);
        pauses.push_back({t, Clock::now() - 150ms});
        t = Clock::now();
        engine.vbmp3_restart();
        std::this_thread::sleep_for(400ms);
        resumes.push_back({t, Clock::now()});
    }
    for (int i = 0; i < 20; ++i) {
        if (!intoTone())
            continue;
        jitter();
        auto t = Clock::now();
        engine.vbmp3_setVolume(50, 50);
        std::this_thread::sleep_for(300ms);
        volumeDowns.push_back({t, Clock::now()});
        t = Clock::now();
        engine.vbmp3_setVolume(100, 100);
        std::this_thread::sleep_for(300ms);
        volumeUps.push_back({t, Clock::now()});
    }
    for (int i = 0; i < 20; ++i) {
        if (!intoTone())
            continue;
        jitter();
        const auto t = Clock::now();
        engine.vbmp3_seek(35 + int32_t(gen() % 20));
        std::this_thread::sleep_for(400ms);
        seeksOut.push_back({t, Clock::now() - 150ms});
    }
    for (int i = 0; i < 20; ++i) {
        engine.vbmp3_seek(35 + int32_t(gen() % 20));
        if (!waitFor([&] { return monitor.steady(false, 300ms); }, 5s)) {
            ++failed;
            continue;
        }
        latency.sample();
        jitter();
        const auto t = Clock::now();
        engine.vbmp3_seek(2 + int32_t(gen() % 20));
        std::this_thread::sleep_for(400ms);
        seeksIn.push_back({t, Clock::now()});
    }
    engine.vbmp3_stop();
    engine.vbmp3_free();
    latency.stop();

    auto worst = [](const std::vector<double> &v) {
        return v.empty() ? -1 : *std::max_element(v.begin(), v.end());
    };
    struct Figures
    {
        std::vector<double> ms, arrivedMs, steps;
        int withDropout = 0;
    };
    const auto measure = [&](const std::vector<Event> &events, auto when) {
        Figures f;
        for (const Event &e : events) {
            monitor.alignAt(e.t);
            if (const double v = when(e, Stamp::SampleClock); v >= 0)
                f.ms.push_back(v);
            else
                ++failed;
            if (const double v = when(e, Stamp::Arrival); v >= 0)
                f.arrivedMs.push_back(v);
            f.steps.push_back(double(monitor.maxStep(e.t - 20ms, e.t + 250ms)) / ownStep);
            f.withDropout += monitor.dropouts(e.t - 20ms, e.t + 250ms) > 0;
        }
        return f;
    };
    const auto toSilence = [&](const Event &e, Stamp how) {
        return monitor.silentFrom(e.t, e.until, how);
    };
    const auto toSound = [&](const Event &e, Stamp how) { return monitor.loudFrom(e.t, how); };
    const auto levelBefore = [&](const Event &e) {
        return monitor.rmsBetween(e.t - 150ms, e.t - 10ms);
    };
    // Volume 50 is a gain of 1/8: the new level counts as reached three
    // quarters of the way there.
    const auto toQuieter = [&](const Event &e, Stamp how) {
        return monitor.levelFrom(e.t, e.until, levelBefore(e) * (0.125 + 0.875 / 4), true, how);
    };
    const auto toLouder = [&](const Event &e, Stamp how) {
        return monitor.levelFrom(e.t, e.until, levelBefore(e) * (1 + 7 * 0.75), false, how);
    };
    const Figures pause = measure(pauses, toSilence);
    const Figures resume = measure(resumes, toSound);
    const Figures down = measure(volumeDowns, toQuieter);
    const Figures up = measure(volumeUps, toLouder);
    const Figures out = measure(seeksOut, toSilence);
    const Figures in = measure(seeksIn, toSound);

    const double serverMs = latency.counted();
    if (serverMs < 0) {
        std::fprintf(stderr, "monitor_bench: the server reported no latency\n");
        return 1;
    }
    const double floor = serverMs + kRampMs + 10;
    std::printf("the server's own latency, %s: %zu readings, least %.2f ms, median %.2f ms, "
                "largest %.2f ms\n",
                latency.what(), latency.samplesMs().size(), latency.leastMs(),
                median(latency.samplesMs()), latency.largestMs());
    std::printf("floor: %.2f ms (%s, %.2f ms, + the ramp of %d ms + 10 ms)\n", floor,
                latency.countedWhat(), serverMs, kRampMs);
    std::printf("recorder's own delay taken out: median %.2f ms, worst %.2f ms\n",
                monitor.medianDelayMs(), monitor.worstDelayMs());
    std::printf("the tone's own steepest step between two samples: %d\n", ownStep);
    std::printf("dropouts (a stretch of 1-50 ms of silence inside the tone) in the whole "
                "recording: %d\n",
                monitor.dropouts(Clock::time_point::min(), Clock::time_point::max()));
    const auto rows = [&](const char *what, const Figures &f, bool targeted) {
        char name[96];
        std::snprintf(name, sizeof name, "%s, median", what);
        if (targeted) {
            row(name, median(f.ms), floor, false);
            std::snprintf(name, sizeof name, "%s, worst of 20", what);
            row(name, f.ms.size() == 20 ? worst(f.ms) : -1, floor, true);
        } else {
            std::printf("%-44s %10.2f ms | worst of %zu %8.2f ms\n", name, median(f.ms),
                        f.ms.size(), worst(f.ms));
        }
        std::printf("  largest step around it / the tone's own: median %.2f, worst %.2f%s\n",
                    median(f.steps), worst(f.steps), worst(f.steps) > 1.5 ? "  CLICK" : "");
        if (f.withDropout)
            std::printf("  of these windows, %d held a dropout (a stretch of silence inside the "
                        "sound)\n",
                        f.withDropout);
        std::printf(
            "  as the recorder received it (an upper bound): median %.2f ms, worst %.2f ms\n",
            median(f.arrivedMs), worst(f.arrivedMs));
    };
    rows("pause to silence at the monitor", pause, true);
    rows("resume to sound at the monitor", resume, false);
    rows("volume 100 -> 50 to the new level", down, false);
    rows("volume 50 -> 100 to the new level", up, false);
    rows("seek out of the tone to silence", out, false);
    rows("seek to new sound at the monitor", in, true);
    if (failed)
        std::printf("  %d tries did not settle or were not heard\n", failed);
    run("rm -rf '" + dir + "'");
    return failed ? 1 : 0;
}

// Decoder engine figures beside their peers, measured in the same run:
//  - vbmp3_open (exact length) of a 10-minute VBR file without a Xing header
//    and of a 2-hour CBR file, beside libmpg123's own open + scan + length;
//  - decoding throughput into an output that does not keep time (out123's
//    dummy driver), beside `mpg123 -t` on the same file;
//  - CPU while playing 20 s into the PulseAudio null sink, beside
//    `mpg123 -o pulse` playing the same 20 s into the same sink;
//  - pause latency (to the moment the output is dropped, and to silence on
//    the sink's monitor), seek latency (to the first frame after the seek at
//    the output), beside the targets and libmpg123's own seek;
//    vbmp3_getState call time;
//  - peak memory while playing, beside mpg123's.
// Needs sox, lame, mpg123 and the server of scripts/with-pulse.sh.
#include "benchtiming.h"
#include "common/childprocess.h"
#include "common/monitorrecording.h"
#include "engine/mp3engine.h"
#include "sound/out123output.h"
#include "sound/systemoutput.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mpg123.h>
#include <mutex>
#include <random>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

void row(const char *what, double ours, const char *peerName, double peer, const char *unit)
{
    std::printf("%-44s %10.2f %-4s | %-26s %10.2f %-4s | ratio %.2f\n", what, ours, unit, peerName,
                peer, unit, peer != 0 ? ours / peer : 0.0);
}

// Runs a shell command line to its end; true when it succeeded.
bool run(const std::string &cmd)
{
    ChildProcess sh;
    return sh.start("sh", {"-c", cmd}) && sh.waitForExit(std::chrono::minutes(10)) == 0;
}

// Runs args to its end in this environment with `env` changed (see
// ChildProcess::start); returns its rusage, and the wall time in *ms.
bool spawnAndWait(const std::vector<std::string> &args, rusage *ru, double *ms,
                  const std::vector<std::string> &env = {})
{
    ChildProcess child;
    if (!child.start(args[0], {args.begin() + 1, args.end()}, env))
        return false;
    const bool ok = child.waitForExit(std::chrono::minutes(10)) == 0;
    if (ru)
        *ru = child.usage();
    if (ms)
        *ms = std::chrono::duration<double, std::milli>(child.wallTime()).count();
    return ok;
}

double cpuSeconds(const rusage &r)
{
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

long peakRssKb()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

void resetPeakRss()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// libmpg123 alone: open, scan, length, as the engine sets it up.
int64_t mpg123Length(const std::string &path)
{
    int err = 0;
    mpg123_handle *mh = mpg123_new(nullptr, &err);
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.);
    int64_t len = -1;
    if (mpg123_open(mh, path.c_str()) == MPG123_OK && mpg123_scan(mh) == MPG123_OK)
        len = mpg123_length(mh);
    mpg123_close(mh);
    mpg123_delete(mh);
    return len;
}

// The real output, with the moments of its drops and plays noted.
struct Moments
{
    std::mutex m;
    Clock::time_point lastDrop;
    Clock::time_point firstPlayAfterDrop;
    bool dropped = false;
};

class TimedOutput : public Out123Output
{
public:
    TimedOutput(std::shared_ptr<Moments> mo, std::string drivers)
        : Out123Output(std::move(drivers)), m_mo(std::move(mo))
    {}
    void drop() override
    {
        Out123Output::drop();
        std::lock_guard lk(m_mo->m);
        m_mo->lastDrop = std::chrono::steady_clock::now();
        m_mo->dropped = true;
    }
    size_t play(const int16_t *s, size_t bytes) override
    {
        {
            std::lock_guard lk(m_mo->m);
            if (m_mo->dropped) {
                m_mo->dropped = false;
                m_mo->firstPlayAfterDrop = std::chrono::steady_clock::now();
            }
        }
        return Out123Output::play(s, bytes);
    }

private:
    std::shared_ptr<Moments> m_mo;
};

// Milliseconds from t until the sink's monitor went silent and stayed so for
// 50 ms, from windows stamped on arrival (parec with a 10 ms capture latency,
// so the figure is an upper bound); negative when it did not.
double silentAfter(MonitorRecorder &monitor, Clock::time_point t)
{
    Clock::time_point quietSince{};
    bool quiet = false;
    for (const MonitorRecorder::Window &w : monitor.windows()) {
        if (w.arrival <= t)
            continue;
        if (w.rms < 30) {
            if (!quiet)
                quietSince = w.arrival;
            quiet = true;
            if (w.arrival - quietSince >= 50ms)
                return std::chrono::duration<double, std::milli>(quietSince - t).count();
        } else {
            quiet = false;
        }
    }
    return -1;
}

bool waitState(Mp3Engine &e, int32_t want, std::chrono::milliseconds limit)
{
    const auto end = Clock::now() + limit;
    while (e.vbmp3_getState(nullptr) != want) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

} // namespace

int main()
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    char tmpl[] = "/tmp/vexa-bench.XXXXXX";
    if (!mkdtemp(tmpl)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = tmpl;
    const std::string vbr = dir + "/vbr10min.mp3";
    const std::string cbr = dir + "/cbr2h.mp3";
    std::printf("generating a 10-minute VBR file without Xing header and a 2-hour CBR file...\n");
    std::fflush(stdout);
    // One minute each, repeated: MPEG frames may simply follow each other.
    const bool made =
        run("sox -R -n -r 44100 -c 2 -b 16 '" + dir +
            "/min.wav' synth 60 sine 200-4000 synth 60 pinknoise mix gain -8") &&
        run("lame --quiet -V 2 -t '" + dir + "/min.wav' '" + dir + "/vbr1.mp3'") &&
        run("lame --quiet -b 128 -t '" + dir + "/min.wav' '" + dir + "/cbr1.mp3'") &&
        run("for i in $(seq 10); do cat '" + dir + "/vbr1.mp3'; done > '" + vbr + "'") &&
        run("for i in $(seq 120); do cat '" + dir + "/cbr1.mp3'; done > '" + cbr + "'");
    if (!made) {
        std::fprintf(stderr, "could not generate the files (sox, lame)\n");
        run("rm -rf '" + dir + "'");
        return 1;
    }
    int status = 0;

    // --- open with exact length ---
    {
        Mp3Engine engine([] { return std::make_unique<Out123Output>("dummy"); });
        engine.vbmp3_init();
        for (const auto &[name, path] :
             {std::pair{"10 min VBR, no Xing", vbr}, std::pair{"2 h CBR", cbr}}) {
            Vbmp3TrackInfo info;
            const double ours = medianMs(5, [&, p = path] { engine.vbmp3_open(p.c_str(), &info); });
            int64_t len = 0;
            const double peer = medianMs(5, [&, p = path] { len = mpg123Length(p); });
            const std::string what =
                std::string("vbmp3_open ") + name + " (" + std::to_string(info.lengthSec) + " s)";
            row(what.c_str(), ours, "mpg123 open+scan+length", peer, "ms");
            if (info.lengthSec != len / 44100) {
                std::printf("  length differs: %d s, libmpg123 %lld s\n", info.lengthSec,
                            static_cast<long long>(len / 44100));
                status = 1;
            }
        }
        engine.vbmp3_free();
    }

    // --- throughput into an output that does not keep time ---
    {
        Mp3Engine engine([] { return std::make_unique<Out123Output>("dummy"); });
        engine.vbmp3_init();
        Vbmp3TrackInfo info;
        engine.vbmp3_open(vbr.c_str(), &info);
        std::vector<double> ours, peer;
        for (int i = 0; i < 4; ++i) {
            const auto t0 = Clock::now();
            engine.vbmp3_play();
            waitState(engine, Vbmp3Stopped, 120s);
            ours.push_back(msSince(t0));
            double ms = 0;
            rusage ru{};
            spawnAndWait({"mpg123", "-q", "-t", vbr}, &ru, &ms);
            peer.push_back(ms);
        }
        ours.erase(ours.begin());
        peer.erase(peer.begin());
        const double sec = info.lengthSec;
        row("decode throughput, 10 min VBR (x real time)", sec * 1000 / median(ours), "mpg123 -t",
            sec * 1000 / median(peer), "x");
        engine.vbmp3_free();
    }

    if (!std::getenv("PULSE_SERVER")) {
        std::printf("PULSE_SERVER not set: run beside scripts/with-pulse.sh for the rest\n");
        run("rm -rf '" + dir + "'");
        return status;
    }

    // --- CPU and memory while playing 20 s into the null sink ---
    {
        // The peer plays as a user would start it, without our client
        // settings.
        rusage peerRu{};
        double peerMs = 0;
        // 766 frames of 1152 samples at 44.1 kHz: 20 s.
        spawnAndWait({"mpg123", "-q", "-o", "pulse", "-n", "766", vbr}, &peerRu, &peerMs,
                     {"PULSE_LATENCY_MSEC"});

        resetPeakRss();
        const long rssBefore = peakRssKb();
        Mp3Engine engine(makeSystemOutput);
        if (engine.vbmp3_init() != 1) {
            std::printf("no sound server\n");
            return 1;
        }
        Vbmp3TrackInfo info;
        engine.vbmp3_open(vbr.c_str(), &info);
        rusage r0{}, r1{};
        getrusage(RUSAGE_SELF, &r0);
        const auto t0 = Clock::now();
        engine.vbmp3_play();
        int32_t pos = 0;
        while (msSince(t0) < 20000) {
            std::this_thread::sleep_for(100ms); // the player's tick
            engine.vbmp3_getState(&pos);
        }
        engine.vbmp3_stop();
        getrusage(RUSAGE_SELF, &r1);
        const long rss = peakRssKb();
        engine.vbmp3_free();
        row("CPU playing 20 s into the null sink", cpuSeconds(r1) - cpuSeconds(r0),
            "mpg123 -o pulse", cpuSeconds(peerRu), "s");
        std::printf("  (played %.1f s, mpg123 %.1f s wall)\n", msSince(t0) / 1000, peerMs / 1000);
        row("peak memory while playing (whole process)", double(rss) / 1024, "mpg123 -o pulse",
            double(peerRu.ru_maxrss) / 1024, "MiB");
        std::printf("  (of which before the engine started: %.1f MiB)\n", double(rssBefore) / 1024);
    }

    // --- latencies ---
    {
        MonitorRecorder monitor;
        monitor.start(pulseSink().isEmpty() ? QStringLiteral("vexa_null") : pulseSink(), 10, 220);
        std::this_thread::sleep_for(300ms);
        auto mo = std::make_shared<Moments>();
        // The fallback's own driver: ALSA, whose default device reaches the
        // server through alsa-lib's pulse plugin here (libout123's pulse
        // module, which the program never uses, keeps a buffer of its own).
        Mp3Engine engine([mo] { return std::make_unique<TimedOutput>(mo, "alsa,pulse"); });
        engine.vbmp3_init();
        Vbmp3TrackInfo info;
        engine.vbmp3_open(cbr.c_str(), &info);
        engine.vbmp3_play();
        std::this_thread::sleep_for(2500ms); // past the sink's first wake-up
        std::mt19937 gen(3);
        std::vector<double> pauseMs, silenceMs, seekMs, mpgSeekMs;
        for (int i = 0; i < 10; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200 + gen() % 300));
            const auto t = Clock::now();
            engine.vbmp3_pause();
            Clock::time_point dropAt;
            while (true) {
                {
                    std::lock_guard lk(mo->m);
                    if (mo->lastDrop > t) {
                        dropAt = mo->lastDrop;
                        break;
                    }
                }
                std::this_thread::sleep_for(100us);
            }
            pauseMs.push_back(std::chrono::duration<double, std::milli>(dropAt - t).count());
            std::this_thread::sleep_for(200ms);
            silenceMs.push_back(silentAfter(monitor, t));
            engine.vbmp3_restart();
        }
        for (int i = 0; i < 10; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200 + gen() % 300));
            const auto t = Clock::now();
            engine.vbmp3_seek(int32_t(gen() % uint32_t(info.lengthSec - 10)));
            Clock::time_point playAt;
            while (true) {
                {
                    std::lock_guard lk(mo->m);
                    if (mo->firstPlayAfterDrop > t) {
                        playAt = mo->firstPlayAfterDrop;
                        break;
                    }
                }
                std::this_thread::sleep_for(100us);
            }
            seekMs.push_back(std::chrono::duration<double, std::milli>(playAt - t).count());
        }
        // libmpg123's own seek on the same file, for comparison.
        {
            int err = 0;
            mpg123_handle *mh = mpg123_new(nullptr, &err);
            mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.);
            mpg123_param(mh, MPG123_PREFRAMES, 10, 0.);
            mpg123_open(mh, cbr.c_str());
            mpg123_scan(mh);
            std::vector<unsigned char> buf(mpg123_outblock(mh));
            for (int i = 0; i < 10; ++i) {
                const auto t = Clock::now();
                mpg123_seek(mh, off_t(gen() % uint32_t(info.lengthSec - 10)) * 44100, SEEK_SET);
                size_t got = 0;
                mpg123_read(mh, buf.data(), buf.size(), &got);
                mpgSeekMs.push_back(msSince(t));
            }
            mpg123_close(mh);
            mpg123_delete(mh);
        }
        std::vector<double> stateUs;
        double worstUs = 0;
        for (int i = 0; i < 200000; ++i) {
            int32_t pos = 0;
            const auto t = Clock::now();
            engine.vbmp3_getState(&pos);
            const double us = std::chrono::duration<double, std::micro>(Clock::now() - t).count();
            worstUs = std::max(worstUs, us);
            if (i % 1000 == 0)
                stateUs.push_back(us);
        }
        engine.vbmp3_free();
        row("pause to output dropped, median", median(pauseMs), "target", 50, "ms");
        row("pause to output dropped, worst", *std::max_element(pauseMs.begin(), pauseMs.end()),
            "target", 50, "ms");
        const bool allSilent =
            std::none_of(silenceMs.begin(), silenceMs.end(), [](double v) { return v < 0; });
        if (allSilent) {
            row("pause to silence at the monitor, median", median(silenceMs), "target", 50, "ms");
            row("pause to silence at the monitor, worst",
                *std::max_element(silenceMs.begin(), silenceMs.end()), "target", 50, "ms");
        } else {
            std::printf("pause to silence at the monitor: not silent within 200 ms\n");
            status = 1;
        }
        row("seek to first frame at the output, median", median(seekMs), "mpg123_seek + first read",
            median(mpgSeekMs), "ms");
        row("seek to first frame at the output, worst",
            *std::max_element(seekMs.begin(), seekMs.end()), "mpg123_seek + first read",
            *std::max_element(mpgSeekMs.begin(), mpgSeekMs.end()), "ms");
        row("vbmp3_getState while playing, worst of 200k", worstUs, "target", 1000, "us");
    }

    run("rm -rf '" + dir + "'");
    return status;
}

// The real engine into a real sound server: the private PulseAudio null sink
// that scripts/with-pulse.sh starts. Its monitor is recorded with parec; the
// tone must be there while playing, and silence after a pause and after the
// end of the track.
#include "common/fakeoutput.h"
#include "engine/mp3engine.h"
#include "sound/systemoutput.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Records the sink's monitor; every block read is stamped with its arrival.
class MonitorRecorder
{
public:
    explicit MonitorRecorder(const std::string &source)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        const std::string dev = "--device=" + source;
        const char *argv[] = {
            "parec",        dev.c_str(),         "--raw", "--format=s16le", "--rate=44100",
            "--channels=2", "--latency-msec=10", nullptr};
        if (posix_spawnp(&m_pid, "parec", &fa, nullptr, const_cast<char **>(argv), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(fds[1]);
        m_fd = fds[0];
        m_reader = std::thread([this] { read(); });
    }
    ~MonitorRecorder() { stop(); }

    void stop()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        if (m_reader.joinable())
            m_reader.join();
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    bool running() const { return m_pid > 0; }

    // Root mean square of the samples that arrived between from and to.
    double rms(Clock::time_point from, Clock::time_point to)
    {
        std::lock_guard lk(m_m);
        double sum = 0;
        size_t n = 0;
        for (const Block &b : m_blocks) {
            if (b.at < from || b.at > to)
                continue;
            for (int16_t s : b.samples)
                sum += double(s) * s;
            n += b.samples.size();
        }
        return n ? std::sqrt(sum / double(n)) : -1.0;
    }
    // Seconds of sound recorded (blocks louder than an RMS of threshold),
    // whenever they came.
    double loudSeconds(double threshold)
    {
        std::lock_guard lk(m_m);
        size_t frames = 0;
        for (const Block &b : m_blocks) {
            double sum = 0;
            for (int16_t s : b.samples)
                sum += double(s) * s;
            if (!b.samples.empty() && std::sqrt(sum / double(b.samples.size())) > threshold)
                frames += b.samples.size() / 2;
        }
        return double(frames) / 44100;
    }
    size_t bytes()
    {
        std::lock_guard lk(m_m);
        return m_bytes;
    }

private:
    struct Block
    {
        Clock::time_point at;
        std::vector<int16_t> samples;
    };
    void read()
    {
        std::vector<int16_t> buf(441 * 2);
        for (;;) {
            const ssize_t n = ::read(m_fd, buf.data(), buf.size() * 2);
            if (n <= 0)
                return;
            std::lock_guard lk(m_m);
            m_blocks.push_back({Clock::now(), {buf.begin(), buf.begin() + n / 2}});
            m_bytes += size_t(n);
        }
    }

    pid_t m_pid = -1;
    int m_fd = -1;
    std::thread m_reader;
    std::mutex m_m;
    std::vector<Block> m_blocks;
    size_t m_bytes = 0;
};

TEST(EnginePulse, ToneIsHeardThenSilenceAfterPauseAndAfterTheEnd)
{
    const char *sink = std::getenv("VEXA_PULSE_SINK");
    if (!sink)
        GTEST_SKIP() << "needs the null sink of scripts/with-pulse.sh";
    MonitorRecorder rec(std::string(sink) + ".monitor");
    ASSERT_TRUE(rec.running());
    ASSERT_TRUE(waitUntil([&] { return rec.bytes() > 0; })) << "parec records nothing";

    Mp3Engine engine(makeSystemOutput);
    ASSERT_EQ(engine.vbmp3_init(), 1);
    Vbmp3TrackInfo info;
    const std::string file = std::string(VEXA_FIXTURES_DIR) + "/long.mp3";
    ASSERT_EQ(engine.vbmp3_open(file.c_str(), &info), 1);
    ASSERT_EQ(engine.vbmp3_play(), 1);
    int32_t pos = 0;
    ASSERT_TRUE(waitUntil([&] { return engine.vbmp3_getState(&pos) == 1 && pos >= 1; }));
    std::this_thread::sleep_for(500ms);

    const auto paused = Clock::now();
    engine.vbmp3_pause();
    std::this_thread::sleep_for(700ms);
    const auto resumed = Clock::now();
    engine.vbmp3_seek(info.lengthSec - 2);
    engine.vbmp3_restart();
    ASSERT_TRUE(waitUntil([&] { return engine.vbmp3_getState(&pos) == 0; }, 20s));
    const auto ended = Clock::now();
    std::this_thread::sleep_for(600ms);
    rec.stop();

    std::printf("monitor RMS: playing %.0f, paused %.0f, resumed %.0f, after end %.0f\n",
                rec.rms(paused - 400ms, paused), rec.rms(paused + 150ms, resumed),
                rec.rms(resumed + 300ms, resumed + 1200ms), rec.rms(ended + 150ms, ended + 600ms));
    // The fixture's tone is at -6 dB: an RMS of about 11000.
    EXPECT_GT(rec.rms(paused - 400ms, paused), 3000) << "no tone while playing";
    EXPECT_LT(rec.rms(paused + 150ms, resumed), 30) << "sound after pause";
    EXPECT_GT(rec.rms(resumed + 300ms, resumed + 1200ms), 3000) << "no tone after resume";
    EXPECT_LT(rec.rms(ended + 150ms, ended + 600ms), 30) << "sound after the end";
    EXPECT_EQ(pos, 0);
    engine.vbmp3_free();
}

// The threads of this process, by id, with their names.
std::map<pid_t, std::string> threads()
{
    std::map<pid_t, std::string> found;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        found[pid_t(std::stol(entry.path().filename().string()))] = name;
    }
    return found;
}

std::atomic<int> g_stallMs{0};

// Holds up the thread it runs on, as a machine under load may.
void stallThisThread(int)
{
    const int saved = errno;
    const int ms = g_stallMs.load();
    timespec t{ms / 1000, long(ms % 1000) * 1'000'000};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
    errno = saved;
}

// The engine's worker is held up for longer than the server's buffer lasts:
// the stream runs dry and the server waits. Once the worker is back, the
// track plays on from where it ran dry and ends as usual, later by the time
// it was held up; it is never taken for lost, and its position never runs
// ahead of what can have been heard.
TEST(EnginePulse, AnUnderrunDelaysTheTrackAndLosesNothing)
{
    const char *sink = std::getenv("VEXA_PULSE_SINK");
    if (!sink)
        GTEST_SKIP() << "needs the null sink of scripts/with-pulse.sh";
    MonitorRecorder rec(std::string(sink) + ".monitor");
    ASSERT_TRUE(rec.running());
    ASSERT_TRUE(waitUntil([&] { return rec.bytes() > 0; })) << "parec records nothing";
    struct sigaction action = {};
    action.sa_handler = &stallThisThread;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR2, &action, nullptr), 0);

    const auto before = threads();
    Mp3Engine engine(makeSystemOutput);
    ASSERT_EQ(engine.vbmp3_init(), 1);
    Vbmp3TrackInfo info;
    const std::string file = std::string(VEXA_FIXTURES_DIR) + "/long.mp3";
    ASSERT_EQ(engine.vbmp3_open(file.c_str(), &info), 1);
    const int32_t from = info.lengthSec - 10;
    engine.vbmp3_seek(from);
    const auto started = Clock::now();
    ASSERT_EQ(engine.vbmp3_play(), 1);
    // The worker is the thread the engine started that is not libpulse's.
    pid_t worker = 0;
    for (const auto &[tid, name] : threads())
        if (!before.count(tid) && name != "threaded-ml")
            worker = tid;
    ASSERT_NE(worker, 0);
    int32_t pos = 0;
    ASSERT_TRUE(waitUntil([&] { return engine.vbmp3_getState(&pos) == 1 && pos >= from + 1; }));

    // Longer than all the output holds ahead of what is heard: its own
    // reserve (2 s) and the server's buffer (1.5 s at most), so that the
    // stream runs dry for a second and a half at least.
    constexpr auto kStall = 5000ms;
    g_stallMs = int(kStall.count());
    const auto stalled = Clock::now();
    ASSERT_EQ(syscall(SYS_tgkill, getpid(), worker, SIGUSR2), 0);
    bool ahead = false;
    int32_t state = 1;
    while (state == 1 && Clock::now() < stalled + 20s) {
        std::this_thread::sleep_for(50ms);
        state = engine.vbmp3_getState(&pos);
        // A sink renders ahead by its latency; never by seconds.
        const std::chrono::duration<double> played = Clock::now() - started;
        ahead = ahead || (state == 1 && pos > from + played.count() + 2);
    }
    const auto ended = Clock::now();
    std::this_thread::sleep_for(300ms);
    rec.stop();

    const std::chrono::duration<double> took = ended - stalled;
    const double left =
        double(info.lengthSec - from) - std::chrono::duration<double>(stalled - started).count();
    const double heard = rec.loudSeconds(3000);
    std::printf("held up %.1f s with %.1f s left: ended %.2f s later; %.2f s of sound heard in "
                "all, from %d s of a %d s track\n",
                kStall.count() / 1000.0, left, took.count(), heard, from, info.lengthSec);
    EXPECT_EQ(state, 0) << "the track did not end";
    EXPECT_FALSE(ahead) << "the position ran ahead of the sound";
    // Nothing lost, nothing twice: all that was left is heard, whatever the
    // hold-up; the track's length is in whole seconds.
    EXPECT_GE(heard, double(info.lengthSec - from) - 0.3);
    EXPECT_LE(heard, double(info.lengthSec - from) + 1.3);
    // The end waited for it: the hold-up outlasted what the output held by
    // a second and a half at least.
    EXPECT_GE(took.count(), left + 0.5);
    engine.vbmp3_free();
    signal(SIGUSR2, SIG_DFL);
}

} // namespace

// Start-up, CPU while playing and wake-ups of Vexa beside its peers, measured
// in the same run beside the sound server the program is started with
// (bench/startup_bench.sh runs it on PulseAudio and on PipeWire's pulse
// server), under a private Xvfb:
//  - start-up: from fork to the first top-level window mapped on the X
//    server, the real vexa executable beside bench/barewindow (Qt 6 and the
//    same menu bar, nothing else: the floor) and Audacious; median of 31
//    after a warm-up run each, the three taking turns;
//  - CPU while playing: each program started with the file on its command
//    line; from the moment its stream appears on the sink, its CPU time (all
//    threads, as the scheduler counts it) over 20 s, beside `mpg123 -o pulse`
//    and Audacious playing the same file into the same sink; three rounds,
//    taking turns, the median of each;
//  - wake-ups per second while playing (voluntary context switches of all
//    threads: each is a thread going to sleep, so one wake-up follows it;
//    the involuntary ones, a running thread put off the processor, are
//    printed beside), and Vexa's while stopped. Paused, and the track
//    chosen through the dialog: bench/memory_bench.py.

#include "mapwatcher.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPlaySeconds = 20;
constexpr int kPlayRounds = 3;
// Starts of each program: on a busy machine single starts spread over tens of
// milliseconds, and the median of 11 moved by several.
constexpr int kStarts = 31;

// ---- parent: processes, the X server, the sound server, /proc ----

pid_t spawn(const std::vector<std::string> &args, bool quiet = true)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (quiet) {
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 1);
            dup2(null, 2);
        }
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

void stop(pid_t pid)
{
    kill(pid, SIGTERM);
    for (int i = 0; i < 300; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

std::string run(const std::string &command)
{
    std::string out;
    if (FILE *p = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

// CPU time of each thread of pid so far, in nanoseconds, by thread id, with
// the thread's name: the scheduler's own count (the first field of
// /proc/<pid>/task/<tid>/schedstat), not /proc/<pid>/stat's clock ticks,
// whose 10 ms steps are as coarse as the figures compared here (a player
// uses 40-60 ms in 20 s).
struct ThreadTime
{
    std::string name;
    unsigned long long ns = 0;
};

std::map<std::string, ThreadTime> threadTimes(pid_t pid)
{
    const std::string base = "/proc/" + std::to_string(pid) + "/task";
    std::map<std::string, ThreadTime> times;
    if (DIR *d = opendir(base.c_str())) {
        while (dirent *e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            std::ifstream sched(base + "/" + e->d_name + "/schedstat");
            ThreadTime t;
            if (!(sched >> t.ns))
                continue;
            std::ifstream comm(base + "/" + e->d_name + "/comm");
            std::getline(comm, t.name);
            times[e->d_name] = t;
        }
        closedir(d);
    }
    return times;
}

long statusKb(const std::string &path, const char *key)
{
    std::ifstream f(path);
    std::string line;
    const size_t keyLen = std::strlen(key);
    while (std::getline(f, line))
        if (line.compare(0, keyLen, key) == 0)
            return std::strtol(line.c_str() + keyLen, nullptr, 10);
    return -1;
}

// Context switches of each thread of pid so far, by thread id: voluntary (the
// thread went to sleep) and involuntary (it was put off the processor).
struct Switches
{
    long long voluntary = 0;
    long long involuntary = 0;
};
std::map<std::string, Switches> threadSwitches(pid_t pid)
{
    const std::string base = "/proc/" + std::to_string(pid) + "/task";
    std::map<std::string, Switches> counts;
    if (DIR *d = opendir(base.c_str())) {
        while (dirent *e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            const std::string s = base + "/" + e->d_name + "/status";
            const long v = statusKb(s, "voluntary_ctxt_switches:");
            const long n = statusKb(s, "nonvoluntary_ctxt_switches:");
            if (v >= 0 && n >= 0)
                counts[e->d_name] = {v, n};
        }
        closedir(d);
    }
    return counts;
}

// Whether the process has a stream on the sink (the server names the
// process of every client's stream).
bool hasStream(pid_t pid)
{
    const std::string out = run("pactl list sink-inputs 2>/dev/null");
    return out.find("application.process.id = \"" + std::to_string(pid) + "\"") !=
           std::string::npos;
}

double startupMs(MapWatcher &x, const std::vector<std::string> &args)
{
    x.drain();
    const auto t0 = Clock::now();
    const pid_t pid = spawn(args);
    const bool shown = x.waitForMap(std::chrono::seconds(20));
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    stop(pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return shown ? ms : -1;
}

// Median start-up of each program, the programs taking turns so that a
// change in the machine's load falls on all of them; -1: never shown.
std::vector<double> medianStartups(MapWatcher &x,
                                   const std::vector<std::vector<std::string>> &progs)
{
    std::vector<std::vector<double>> ms(progs.size());
    std::vector<bool> shows(progs.size());
    for (size_t p = 0; p < progs.size(); ++p) // warm-up, and a check that it shows at all
        shows[p] = startupMs(x, progs[p]) >= 0;
    for (int i = 0; i < kStarts; ++i)
        for (size_t p = 0; p < progs.size(); ++p)
            if (shows[p])
                if (const double v = startupMs(x, progs[p]); v >= 0)
                    ms[p].push_back(v);
    std::vector<double> medians;
    for (auto &v : ms) {
        std::sort(v.begin(), v.end());
        medians.push_back(v.empty() ? -1 : v[v.size() / 2]);
    }
    return medians;
}

struct PlayFigures
{
    double cpuPercent = -1;
    // Each thread's share, by name (threads of one name summed), % of a core.
    std::map<std::string, double> threadPercent;
};

// Starts args, waits for its stream on the sink, then measures; -1: failed.
// The threads are read every 100 ms, so that one that ends on the way counts
// up to its last reading, and one that starts on the way from zero.
PlayFigures playing(const std::vector<std::string> &args)
{
    const pid_t pid = spawn(args);
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!hasStream(pid) && Clock::now() < deadline) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!hasStream(pid)) {
        stop(pid);
        return {};
    }
    const auto first = threadTimes(pid);
    auto last = first;
    const auto t0 = Clock::now();
    const auto end = t0 + std::chrono::seconds(kPlaySeconds);
    while (Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (auto &[tid, t] : threadTimes(pid))
            last[tid] = t;
    }
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    PlayFigures f;
    unsigned long long total = 0;
    for (const auto &[tid, t] : last) {
        const auto before = first.find(tid);
        const unsigned long long used = t.ns - (before == first.end() ? 0 : before->second.ns);
        total += used;
        f.threadPercent[t.name] += 100.0 * double(used) / 1e9 / wall;
    }
    f.cpuPercent = 100.0 * double(total) / 1e9 / wall;
    const bool stillPlaying = hasStream(pid);
    stop(pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return stillPlaying ? f : PlayFigures{};
}

// Wake-ups per second of a program (started with args), measured over 5 s
// once it has settled, and how often a running thread of it was put off the
// processor; -1: failed. The threads are read every 100 ms, so that one that
// ends on the way counts up to its last reading.
struct Wakeups
{
    double woken = -1;
    double putOff = -1;
};
Wakeups wakeupsPerSecond(const std::vector<std::string> &args)
{
    const pid_t pid = spawn(args);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    if (waitpid(pid, nullptr, WNOHANG) == pid)
        return {};
    const auto first = threadSwitches(pid);
    auto last = first;
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (const auto &[tid, n] : threadSwitches(pid))
            last[tid] = n;
    }
    stop(pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Switches sum;
    for (const auto &[tid, n] : last) {
        const auto was = first.find(tid);
        const Switches before = was == first.end() ? Switches{} : was->second;
        sum.voluntary += n.voluntary - before.voluntary;
        sum.involuntary += n.involuntary - before.involuntary;
    }
    return {double(sum.voluntary) / 5.0, double(sum.involuntary) / 5.0};
}

// Figures below 0 were not measured.
void verdict(const char *what, double ours, double peer, double target, const char *peerName)
{
    if (ours < 0 || peer <= 0) {
        std::printf("  %-30s not measured\n", what);
        return;
    }
    const double ratio = ours / peer;
    if (target <= 0) {
        std::printf("  %-30s %.2fx %s (for comparison)\n", what, ratio, peerName);
        return;
    }
    std::printf("  %-30s %.2fx %s (target at most %.2fx): %s\n", what, ratio, peerName, target,
                ratio <= target ? "met" : "MISSED");
}

void below(const char *what, double ours, double limit)
{
    if (ours < 0) {
        std::printf("  %-30s not measured\n", what);
        return;
    }
    std::printf("  %-30s %.1f /s (target below %.0f /s): %s\n", what, ours, limit,
                ours < limit ? "met" : "MISSED");
}

std::string fmt(double v, const char *unit, int precision = 1)
{
    if (v < 0)
        return "n/a";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f %s", precision, v, unit);
    return buf;
}

std::optional<std::string> startXvfb(pid_t &pid)
{
    int fds[2];
    if (pipe(fds) != 0)
        return std::nullopt;
    pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
               "-nolisten", "tcp", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty())
        return std::nullopt;
    return ":" + number;
}

} // namespace

int main(int, char **argv)
{
    if (!std::getenv("PULSE_SERVER")) {
        std::fprintf(stderr,
                     "startup_bench: needs a private sound server; run "
                     "bench/startup_bench.sh (or scripts/with-pulse.sh %s)\n",
                     argv[0]);
        return 2;
    }
    const std::string fixtures = VEXA_FIXTURES_DIR;
    const std::string file = fixtures + "/long.mp3"; // 65 s
    const std::string vexa = fixtures + "/../src/vexa";
    char selfPath[4096] = {};
    if (readlink("/proc/self/exe", selfPath, sizeof selfPath - 1) <= 0)
        return 2;
    const std::string self = selfPath;
    const std::string bare = self.substr(0, self.rfind('/')) + "/barewindow";
    if (access(file.c_str(), R_OK) != 0 || access(vexa.c_str(), X_OK) != 0 ||
        access(bare.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "startup_bench: needs %s, %s and %s (build the tests and vexa)\n",
                     file.c_str(), vexa.c_str(), bare.c_str());
        return 2;
    }
    const bool haveAudacious = !run("command -v audacious").empty();

    pid_t xvfb = 0;
    const auto display = startXvfb(xvfb);
    if (!display) {
        std::fprintf(stderr, "startup_bench: Xvfb did not start\n");
        return 2;
    }
    setenv("DISPLAY", display->c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // Audacious with a configuration of its own, made by the warm-up run.
    char configDir[] = "/tmp/vexa-bench-XXXXXX";
    if (!mkdtemp(configDir))
        return 2;
    setenv("XDG_CONFIG_HOME", configDir, 1);
    setenv("XDG_CACHE_HOME", configDir, 1);
    setenv("XDG_DATA_HOME", configDir, 1);

    MapWatcher x;
    if (!x.open(*display)) {
        std::fprintf(stderr, "startup_bench: cannot watch the X server\n");
        stop(xvfb);
        return 2;
    }

    const char *kind = std::getenv("VEXA_SOUND_SERVER");
    std::string serverName = run("pactl info 2>/dev/null | sed -n 's/^Server Name: //p'");
    if (!serverName.empty() && serverName.back() == '\n')
        serverName.pop_back();
    std::printf("Vexa beside a bare Qt 6 window, Audacious and mpg123 -o pulse, Xvfb %s\n",
                display->c_str());
    std::printf("sound server: %s (%s), null sink\n", kind ? kind : "pulseaudio",
                serverName.c_str());
    std::printf("file: %s\n\n", file.c_str());

    std::vector<std::vector<std::string>> progs = {{vexa}, {bare}};
    if (haveAudacious)
        progs.push_back({"audacious"});
    const std::vector<double> starts = medianStartups(x, progs);
    const double vexaStart = starts[0];
    const double bareStart = starts[1];
    const double audStart = haveAudacious ? starts[2] : -1;
    std::printf("start-up to first window (median of %d)\n", kStarts);
    std::printf("  vexa       %s\n", fmt(vexaStart, "ms").c_str());
    std::printf("  bare Qt 6  %s\n", fmt(bareStart, "ms").c_str());
    std::printf("  audacious  %s\n", haveAudacious ? fmt(audStart, "ms").c_str() : "not installed");

    // Three rounds, the programs taking turns; each figure is the median of
    // its three (the spread printed beside it).
    const std::vector<std::vector<std::string>> players = {
        {vexa, file}, {"audacious", file}, {"mpg123", "-q", "-o", "pulse", file}};
    std::vector<std::vector<PlayFigures>> rounds(players.size());
    for (int round = 0; round < kPlayRounds; ++round)
        for (size_t i = 0; i < players.size(); ++i)
            if (i != 1 || haveAudacious)
                rounds[i].push_back(playing(players[i]));
    const auto median = [](std::vector<PlayFigures> runs) {
        std::sort(runs.begin(), runs.end(), [](const PlayFigures &a, const PlayFigures &b) {
            return a.cpuPercent < b.cpuPercent;
        });
        if (runs.empty() || runs.front().cpuPercent < 0)
            return std::tuple{PlayFigures{}, -1.0, -1.0};
        return std::tuple{runs[runs.size() / 2], runs.front().cpuPercent, runs.back().cpuPercent};
    };
    const auto [vexaPlay, vexaLow, vexaHigh] = median(rounds[0]);
    const auto [audPlay, audLow, audHigh] = median(rounds[1]);
    const auto [mpgPlay, mpgLow, mpgHigh] = median(rounds[2]);
    std::printf("\nplaying %d s: CPU (all threads, %% of one core, the scheduler's count), "
                "median of %d (lowest-highest)\n",
                kPlaySeconds, kPlayRounds);
    for (const auto &[name, f, low, high] : {std::tuple{"vexa     ", vexaPlay, vexaLow, vexaHigh},
                                             std::tuple{"audacious", audPlay, audLow, audHigh},
                                             std::tuple{"mpg123   ", mpgPlay, mpgLow, mpgHigh}})
        std::printf("  %s  %s  (%.3f-%.3f)\n", name, fmt(f.cpuPercent, "%", 3).c_str(), low, high);
    std::printf("  vexa by thread, in its median run:");
    for (const auto &[thread, percent] : vexaPlay.threadPercent)
        std::printf("  %s %.3f %%", thread.c_str(), percent);
    std::printf("\n");

    const Wakeups playingWake = wakeupsPerSecond({vexa, file});
    const Wakeups idle = wakeupsPerSecond({vexa});
    const Wakeups mpgWake = wakeupsPerSecond({"mpg123", "-q", "-o", "pulse", file});
    const Wakeups audWake = haveAudacious ? wakeupsPerSecond({"audacious", file}) : Wakeups{};
    std::printf("\nwake-ups per second (voluntary context switches, all threads), and beside\n"
                "them a running thread put off the processor (involuntary ones)\n");
    for (const auto &[name, w] :
         {std::pair{"vexa      playing", playingWake}, std::pair{"vexa      stopped", idle},
          std::pair{"audacious playing", audWake}, std::pair{"mpg123    playing", mpgWake}})
        std::printf("  %s %s   put off %s\n", name, fmt(w.woken, "/s").c_str(),
                    fmt(w.putOff, "/s").c_str());

    std::printf("\ntargets\n");
    verdict("start-up", vexaStart, bareStart, 1.0, "bare Qt 6 window");
    verdict("start-up", vexaStart, audStart, 0, "Audacious");
    verdict("CPU while playing", vexaPlay.cpuPercent, mpgPlay.cpuPercent, 0.5, "mpg123");
    verdict("CPU while playing", vexaPlay.cpuPercent, audPlay.cpuPercent, 0.2, "Audacious");
    below("wake-ups playing", playingWake.woken, 30);
    below("wake-ups stopped", idle.woken, 2);

    stop(xvfb);
    run(std::string("rm -rf ") + configDir);
    return 0;
}

// What the desktop part (session bus, MPRIS2, one instance, drops, sleep
// inhibitor) costs: the real vexa executable started to its first window,
// and its peak memory while playing a file given on the command line, each
// with the desktop part and with it left out (VEXA_NO_DESKTOP=1), on a
// private Xvfb, a private session bus and the PulseAudio null sink that
// bench/run.sh starts. Runs alternate between the two, so that a busy
// machine weighs on both alike. Targets: at most 5 ms of start-up, 2 MB.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "mapwatcher.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kStarts = 31;
constexpr int kPlays = 3;
constexpr int kPlaySeconds = 5;

pid_t spawn(const std::vector<std::string> &args, bool desktop)
{
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        if (!desktop)
            setenv("VEXA_NO_DESKTOP", "1", 1);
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
    if (pid <= 0) // never a process group
        return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 300; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Reads a line a child writes to a pipe: Xvfb's display, dbus-daemon's address.
std::optional<std::string> startReporting(const std::vector<std::string> &args, pid_t &pid)
{
    int fds[2];
    if (pipe(fds) != 0)
        return std::nullopt;
    pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 2);
        std::vector<std::string> full;
        for (std::string a : args) {
            if (const size_t at = a.find("FD"); at != std::string::npos)
                a.replace(at, 2, std::to_string(fds[1]));
            full.push_back(a);
        }
        std::vector<char *> argv;
        for (std::string &a : full)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    std::string line;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        line += c;
    close(fds[0]);
    if (line.empty())
        return std::nullopt;
    return line;
}

int sinkInputs()
{
    int n = 0;
    if (FILE *p = popen("pactl list short sink-inputs 2>/dev/null", "r")) {
        for (int c; (c = std::fgetc(p)) != EOF;)
            n += c == '\n';
        pclose(p);
    }
    return n;
}

double peakMb(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(f, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10) / 1024.0;
    return -1;
}

double startupMs(MapWatcher &x, const std::string &vexa, bool desktop)
{
    x.drain();
    const auto t0 = Clock::now();
    const pid_t pid = spawn({vexa}, desktop);
    const bool shown = x.waitForMap(std::chrono::seconds(20));
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    stop(pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return shown ? ms : -1;
}

double playingPeakMb(const std::string &vexa, const std::string &file, bool desktop)
{
    const int before = sinkInputs();
    const pid_t pid = spawn({vexa, file}, desktop);
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (sinkInputs() <= before && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    double mb = -1;
    if (sinkInputs() > before) {
        std::this_thread::sleep_for(std::chrono::seconds(kPlaySeconds));
        mb = peakMb(pid);
    }
    stop(pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return mb;
}

double median(std::vector<double> v)
{
    v.erase(std::remove_if(v.begin(), v.end(), [](double d) { return d < 0; }), v.end());
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void row(const char *what, double with, double without, const char *unit, double target)
{
    if (with < 0 || without < 0) {
        std::printf("%-34s not measured\n", what);
        return;
    }
    const double cost = with - without;
    std::printf(
        "%-34s with %8.2f %s   without %8.2f %s   cost %+7.2f %s   (target <= %.0f %s): %s\n", what,
        with, unit, without, unit, cost, unit, target, unit, cost <= target ? "met" : "MISSED");
}

} // namespace

int main(int, char **argv)
{
    if (!std::getenv("PULSE_SERVER")) {
        std::fprintf(stderr,
                     "desktop_bench: needs a private sound server; run it through "
                     "bench/run.sh (or scripts/with-pulse.sh %s)\n",
                     argv[0]);
        return 2;
    }
    const std::string fixtures = VEXA_FIXTURES_DIR;
    const std::string file = fixtures + "/long.mp3";
    const std::string vexa = fixtures + "/../src/vexa";
    if (access(file.c_str(), R_OK) != 0 || access(vexa.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "desktop_bench: needs %s and %s (build the tests and vexa)\n",
                     file.c_str(), vexa.c_str());
        return 2;
    }
    pid_t xvfb = 0;
    pid_t bus = 0;
    const auto display = startReporting(
        {"Xvfb", "-displayfd", "FD", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, xvfb);
    const auto address = startReporting(
        {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=FD"}, bus);
    if (!display || !address) {
        std::fprintf(stderr, "desktop_bench: Xvfb or dbus-daemon did not start\n");
        stop(bus);
        stop(xvfb);
        return 2;
    }
    setenv("DISPLAY", (":" + *display).c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    MapWatcher x;
    if (!x.open(":" + *display)) {
        std::fprintf(stderr, "desktop_bench: cannot watch the X server\n");
        stop(bus);
        stop(xvfb);
        return 2;
    }

    std::printf("vexa with and without the desktop part, Xvfb :%s, private session bus, "
                "PulseAudio null sink\n",
                display->c_str());
    startupMs(x, vexa, true); // warm-up
    startupMs(x, vexa, false);
    std::vector<double> with, without;
    for (int i = 0; i < kStarts; ++i) {
        with.push_back(startupMs(x, vexa, true));
        without.push_back(startupMs(x, vexa, false));
    }
    std::vector<double> memWith, memWithout;
    for (int i = 0; i < kPlays; ++i) {
        memWith.push_back(playingPeakMb(vexa, file, true));
        memWithout.push_back(playingPeakMb(vexa, file, false));
    }
    char label[64];
    std::snprintf(label, sizeof label, "start-up to first window (med. %d)", kStarts);
    row(label, median(with), median(without), "ms", 5);
    std::snprintf(label, sizeof label, "peak memory playing %d s (med. %d)", kPlaySeconds, kPlays);
    row(label, median(memWith), median(memWithout), "MB", 2);
    stop(bus);
    stop(xvfb);
    return 0;
}

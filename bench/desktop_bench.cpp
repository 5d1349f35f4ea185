// What the desktop part (session bus, MPRIS2, one instance, drops, sleep
// inhibitor) costs: the real vexa executable started to its first window,
// and its peak memory while playing a file given on the command line, each
// with the desktop part and with it left out (VEXA_NO_DESKTOP=1), on a
// private Xvfb, a private session bus and the PulseAudio null sink that
// bench/run.sh starts. Runs alternate between the two, so that a busy
// machine weighs on both alike. Targets: at most 5 ms of start-up, 2 MB.
#include "common/childprocess.h"
#include "mapwatcher.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kStarts = 31;
constexpr int kPlays = 3;
constexpr int kPlaySeconds = 5;

// Starts the player, its output and errors out of the figures' way.
void spawn(ChildProcess &child, const std::string &vexa, const std::vector<std::string> &args,
           bool desktop)
{
    child.discardErrors();
    child.start(vexa, args,
                desktop ? std::vector<std::string>{"VEXA_NO_DESKTOP"}
                        : std::vector<std::string>{"VEXA_NO_DESKTOP=1"});
}

// Starts a server that reports one line on its standard output (Xvfb its
// display, dbus-daemon its address) and returns the line.
std::optional<std::string> startReporting(ChildProcess &child, const std::string &program,
                                          const std::vector<std::string> &args)
{
    child.discardErrors();
    if (!child.start(program, args))
        return std::nullopt;
    const QByteArray line = child.waitForLine(std::chrono::seconds(20));
    if (line.isEmpty())
        return std::nullopt;
    return line.toStdString();
}

int sinkInputs()
{
    ChildProcess pactl;
    pactl.discardErrors();
    if (!pactl.start("pactl", {"list", "short", "sink-inputs"}))
        return 0;
    pactl.waitForExit(std::chrono::seconds(10));
    return int(pactl.output().count('\n'));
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
    ChildProcess player;
    spawn(player, vexa, {}, desktop);
    const bool shown = x.waitForMap(std::chrono::seconds(20));
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    player.terminate();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return shown ? ms : -1;
}

double playingPeakMb(const std::string &vexa, const std::string &file, bool desktop)
{
    const int before = sinkInputs();
    ChildProcess player;
    spawn(player, vexa, {file}, desktop);
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (sinkInputs() <= before && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    double mb = -1;
    if (sinkInputs() > before) {
        std::this_thread::sleep_for(std::chrono::seconds(kPlaySeconds));
        mb = peakMb(player.pid());
    }
    player.terminate();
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
    ChildProcess xvfb;
    ChildProcess bus;
    const auto display = startReporting(
        xvfb, "Xvfb", {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
    const auto address = startReporting(
        bus, "dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address"});
    if (!display || !address) {
        std::fprintf(stderr, "desktop_bench: Xvfb or dbus-daemon did not start\n");
        return 2;
    }
    setenv("DISPLAY", (":" + *display).c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    MapWatcher x;
    if (!x.open(":" + *display)) {
        std::fprintf(stderr, "desktop_bench: cannot watch the X server\n");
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
    return 0;
}

#pragma once
// How the benchmarks time their work: the median of repeated runs after a
// warm-up, and a peer's shell command run to its end as its caller would.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

inline double msSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// 0 when there is nothing to take the median of.
inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The median time of runs runs of work, after one more run as a warm-up
// (caches, the page cache, the text converters).
inline double medianMs(int runs, const std::function<void()> &work)
{
    work();
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        work();
        ms.push_back(msSince(t0));
    }
    return median(ms);
}

// Runs a shell command and reads all its output; the number of bytes read.
inline size_t runCommand(const std::string &command)
{
    FILE *pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return 0;
    char buf[65536];
    size_t total = 0;
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;)
        total += n;
    ::pclose(pipe);
    return total;
}

#pragma once
// A watchdog for tests that make many calls into the engine: each call must
// come back within its limit, or the process ends at once with the call that
// hung and the ones before it.
#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

// Ends the process when a call does not come back in time: a deadlock would
// otherwise hang the test until CTest's timeout, with nothing to go on.
class Watchdog
{
public:
    // rerun: how to repeat the run, printed when a call hangs.
    explicit Watchdog(std::string rerun) : m_rerun(std::move(rerun))
    {
        m_thread = std::thread([this] { watch(); });
    }
    ~Watchdog()
    {
        {
            std::lock_guard lk(m_m);
            m_quit = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }

    // Runs one call, named for the log, that must return within limit.
    template <class F> auto call(const std::string &what, std::chrono::milliseconds limit, F f)
    {
        {
            std::lock_guard lk(m_m);
            // A call made over and over (a poll) takes one line.
            if (m_next > 0 && m_lastCall == what) {
                m_recent[(m_next - 1) % m_recent.size()] =
                    what + " x" + std::to_string(++m_repeats);
            } else {
                m_recent[m_next++ % m_recent.size()] = what;
                m_lastCall = what;
                m_repeats = 1;
            }
            m_current = what;
            m_deadline = std::chrono::steady_clock::now() + limit;
            m_inCall = true;
        }
        struct Done
        {
            Watchdog &w;
            ~Done()
            {
                std::lock_guard lk(w.m_m);
                w.m_inCall = false;
            }
        } done{*this};
        return f();
    }

    // The calls made so far, the latest last, for a failure message.
    std::string recent()
    {
        std::lock_guard lk(m_m);
        return recentLocked();
    }

private:
    std::string recentLocked() const
    {
        std::string s;
        const size_t n = std::min(m_next, m_recent.size());
        for (size_t i = m_next - n; i < m_next; ++i)
            s += "  " + m_recent[i % m_recent.size()] + "\n";
        return s;
    }

    void watch()
    {
        std::unique_lock lk(m_m);
        while (!m_quit) {
            m_cv.wait_for(lk, std::chrono::milliseconds(50));
            if (m_inCall && std::chrono::steady_clock::now() > m_deadline) {
                std::fprintf(stderr,
                             "\n%s did not return in time (%s). Last calls, latest last:\n%s",
                             m_current.c_str(), m_rerun.c_str(), recentLocked().c_str());
                std::fflush(stderr);
                _exit(3);
            }
        }
    }

    std::string m_rerun;
    std::mutex m_m;
    std::condition_variable m_cv;
    std::array<std::string, 24> m_recent;
    size_t m_next = 0;
    std::string m_current;
    std::string m_lastCall;
    int m_repeats = 0;
    std::chrono::steady_clock::time_point m_deadline;
    bool m_inCall = false;
    bool m_quit = false;
    std::thread m_thread;
};

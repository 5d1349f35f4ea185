#pragma once
// A program started by a test, with its standard output collected; its
// standard error goes to the test's own.
//
// Tests start programs through this and not QProcess. Qt 6.4's QProcess makes
// its child with the C library's clone() and CLONE_VM | CLONE_VFORK (the child
// shares the parent's memory until it execs). ThreadSanitizer intercepts
// clone() as a fork and runs its after-fork bookkeeping in that child, on the
// parent's memory, and in the parent again. From then on its view of the
// parent's main thread is wrong: it reports races on data that every thread
// touches only under one mutex (it did so on the engine's command queue), and
// it no longer reports the main thread's own faults (an unlock of an unlocked
// mutex, a plain race with another thread). posix_spawn makes its child
// without that interceptor, and TSan keeps seeing everything.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <poll.h>
#include <QByteArray>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

class ChildProcess
{
public:
    // Takes each piece of standard output as it arrives, on the reader
    // thread, instead of output().
    using OutputHandler = std::function<void(const char *data, size_t size)>;

    ChildProcess() = default;
    ~ChildProcess() { terminate(); }
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // Before start(): where standard output goes instead of output().
    void setOutputHandler(OutputHandler handler) { m_handler = std::move(handler); }
    // Before start(): standard error to /dev/null rather than the caller's.
    void discardErrors() { m_discardErrors = true; }

    // Starts program (looked for on PATH) with args, in the caller's
    // environment with `env` added or replaced ("NAME=value") or removed
    // ("NAME"). False when it could not be started.
    bool start(const std::string &program, const std::vector<std::string> &args,
               const std::vector<std::string> &env = {})
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        std::vector<std::string> argStore{program};
        argStore.insert(argStore.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (std::string &a : argStore)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> envStore;
        for (const std::string &added : env)
            if (added.find('=') != std::string::npos)
                envStore.push_back(added);
        for (char **e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            bool replaced = false;
            for (const std::string &added : env)
                replaced = replaced || added == name || added.rfind(name + "=", 0) == 0;
            if (!replaced)
                envStore.push_back(entry);
        }
        std::vector<char *> envp;
        for (std::string &e : envStore)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        if (m_discardErrors)
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const auto started = std::chrono::steady_clock::now();
        const bool ok = ::posix_spawnp(&m_pid, program.c_str(), &actions, nullptr, argv.data(),
                                       envp.data()) == 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (!ok) {
            ::close(fds[0]);
            m_pid = -1;
            return false;
        }
        m_started = started;
        m_ended = false;
        m_reader = std::thread([this, fd = fds[0]] { read(fd); });
        return true;
    }
    bool running() const { return m_pid > 0; }
    // The running program's process id; -1 when none runs.
    pid_t pid() const { return m_pid; }

    // Waits up to limit for the program to end; its exit status, or -1 when
    // it did not end in time (it is then killed) or ended by a signal.
    int waitForExit(std::chrono::milliseconds limit)
    {
        if (m_pid <= 0)
            return m_exitCode;
        const auto end = std::chrono::steady_clock::now() + limit;
        int status = 0;
        pid_t got = 0;
        // A pidfd wakes the wait the moment the program ends (timed figures
        // use it); without one, look every millisecond.
        const int pidfd = int(::syscall(SYS_pidfd_open, m_pid, 0));
        while ((got = ::wait4(m_pid, &status, WNOHANG, &m_usage)) == 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            if (pidfd >= 0) {
                pollfd p{pidfd, POLLIN, 0};
                ::poll(&p, 1, int(std::min<long long>(left.count() + 1, 1000)));
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        if (pidfd >= 0)
            ::close(pidfd);
        m_wall = std::chrono::steady_clock::now() - m_started;
        if (got == 0) {
            ::kill(m_pid, SIGKILL);
            ::wait4(m_pid, &status, 0, &m_usage);
            status = -1;
        }
        m_pid = -1;
        if (m_reader.joinable())
            m_reader.join();
        m_exitCode = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return m_exitCode;
    }
    // Asks the program to end (SIGTERM) and waits for it.
    void terminate()
    {
        if (m_pid > 0)
            ::kill(m_pid, SIGTERM);
        waitForExit(std::chrono::seconds(3));
    }

    // After waitForExit: the resources the program used, and the time from
    // its start to its end as seen by the wait.
    const rusage &usage() const { return m_usage; }
    std::chrono::steady_clock::duration wallTime() const { return m_wall; }

    // What it has written to its standard output so far.
    QByteArray output()
    {
        std::lock_guard lock(m_mutex);
        return m_output;
    }
    // Waits up to limit for the first line of standard output and returns it
    // without its newline; empty when none came (the program ended first).
    QByteArray waitForLine(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(m_mutex);
        m_grown.wait_for(lock, limit, [this] { return m_output.contains('\n') || m_ended; });
        const qsizetype end = m_output.indexOf('\n');
        return end < 0 ? QByteArray() : m_output.left(end);
    }

private:
    void read(int fd)
    {
        char buf[16384];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            if (m_handler) {
                m_handler(buf, size_t(n));
                continue;
            }
            std::lock_guard lock(m_mutex);
            m_output.append(buf, qsizetype(n));
            m_grown.notify_all();
        }
        ::close(fd);
        std::lock_guard lock(m_mutex);
        m_ended = true;
        m_grown.notify_all();
    }

    OutputHandler m_handler;
    bool m_discardErrors = false;
    pid_t m_pid = -1;
    int m_exitCode = -1;
    rusage m_usage{};
    std::chrono::steady_clock::time_point m_started;
    std::chrono::steady_clock::duration m_wall{};
    std::thread m_reader;
    std::mutex m_mutex;
    std::condition_variable m_grown;
    QByteArray m_output;
    bool m_ended = false;
};

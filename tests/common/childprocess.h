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
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <QByteArray>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

class ChildProcess
{
public:
    ChildProcess() = default;
    ~ChildProcess() { terminate(); }
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // Starts program (looked for on PATH) with args, in the test's
    // environment with `env` ("NAME=value") added or replaced. False when it
    // could not be started.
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
        std::vector<std::string> envStore = env;
        for (char **e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('=') + 1);
            bool replaced = false;
            for (const std::string &added : env)
                replaced = replaced || added.compare(0, name.size(), name) == 0;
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
        const bool started = ::posix_spawnp(&m_pid, program.c_str(), &actions, nullptr, argv.data(),
                                            envp.data()) == 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (!started) {
            ::close(fds[0]);
            m_pid = -1;
            return false;
        }
        m_reader = std::thread([this, fd = fds[0]] { read(fd); });
        return true;
    }
    bool running() const { return m_pid > 0; }

    // Waits up to limit for the program to end; its exit status, or -1 when
    // it did not end in time (it is then killed) or ended by a signal.
    int waitForExit(std::chrono::milliseconds limit)
    {
        if (m_pid <= 0)
            return m_exitCode;
        const auto end = std::chrono::steady_clock::now() + limit;
        int status = 0;
        pid_t got = 0;
        while ((got = ::waitpid(m_pid, &status, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (got == 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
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

    // What it has written to its standard output so far.
    QByteArray output()
    {
        std::lock_guard lock(m_mutex);
        return m_output;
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
            std::lock_guard lock(m_mutex);
            m_output.append(buf, qsizetype(n));
        }
        ::close(fd);
    }

    pid_t m_pid = -1;
    int m_exitCode = -1;
    std::thread m_reader;
    std::mutex m_mutex;
    QByteArray m_output;
};

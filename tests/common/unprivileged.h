#pragma once
// Running a piece of a test where access rights bind: in a child process
// that, when the test runs as root (as in CI), first becomes the unprivileged
// user 65534. The body makes its own files (in /tmp, which that user can
// write) and returns its verdict as the child's exit status.
#include <cstdio>
#include <functional>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

// The body's answer when the rights cannot be made to bind here (a
// capability lets the user past them).
constexpr int kCannotRun = 77;

// The child's exit status: what body returned, kCannotRun, or 128 + a
// signal.
inline int runUnprivileged(const std::function<int()> &body)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return kCannotRun;
    if (pid == 0) {
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(kCannotRun);
        int code = 1;
        try {
            code = body();
        } catch (...) {
            std::fprintf(stderr, "unexpected exception\n");
        }
        std::fflush(nullptr);
        ::_exit(code);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return kCannotRun;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

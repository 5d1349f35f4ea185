#pragma once
// Lock rules the compiler checks. Under clang (-Wthread-safety) these macros
// become its thread-safety attributes; elsewhere they vanish. Mutex and
// MutexLocker are std::mutex and a scoped lock that the analysis can see.
#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define VEXA_THREAD_ATTR(x) __attribute__((x))
#else
#define VEXA_THREAD_ATTR(x)
#endif

#define CAPABILITY(x) VEXA_THREAD_ATTR(capability(x))
#define SCOPED_CAPABILITY VEXA_THREAD_ATTR(scoped_lockable)
#define GUARDED_BY(x) VEXA_THREAD_ATTR(guarded_by(x))
// On a Mutex's declaration: the order in which it is taken with the others
// named (checked with -Wthread-safety-beta, wherever one is locked while
// another is held within one function).
#define ACQUIRED_BEFORE(...) VEXA_THREAD_ATTR(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) VEXA_THREAD_ATTR(acquired_after(__VA_ARGS__))
#define REQUIRES(...) VEXA_THREAD_ATTR(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) VEXA_THREAD_ATTR(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) VEXA_THREAD_ATTR(acquire_capability(__VA_ARGS__))
#define RELEASE(...) VEXA_THREAD_ATTR(release_capability(__VA_ARGS__))
#define RETURN_CAPABILITY(x) VEXA_THREAD_ATTR(lock_returned(x))
#define ASSERT_CAPABILITY(x) VEXA_THREAD_ATTR(assert_capability(x))

// A std::mutex the analysis knows as a capability, with the waits of a
// std::condition_variable on it (held before and after, released during).
class CAPABILITY("mutex") Mutex
{
public:
    void lock() ACQUIRE() { m_mutex.lock(); }
    void unlock() RELEASE() { m_mutex.unlock(); }

    void wait(std::condition_variable &condition) REQUIRES(this)
    {
        std::unique_lock<std::mutex> held(m_mutex, std::adopt_lock);
        condition.wait(held);
        held.release();
    }
    template <class Clock, class Duration>
    std::cv_status waitUntil(std::condition_variable &condition,
                             const std::chrono::time_point<Clock, Duration> &until) REQUIRES(this)
    {
        std::unique_lock<std::mutex> held(m_mutex, std::adopt_lock);
        const std::cv_status status = condition.wait_until(held, until);
        held.release();
        return status;
    }

private:
    std::mutex m_mutex;
};

// Holds a Mutex for the rest of the scope.
class SCOPED_CAPABILITY MutexLocker
{
public:
    explicit MutexLocker(Mutex &mutex) ACQUIRE(mutex) : m_mutex(mutex) { m_mutex.lock(); }
    ~MutexLocker() RELEASE() { m_mutex.unlock(); }
    MutexLocker(const MutexLocker &) = delete;
    MutexLocker &operator=(const MutexLocker &) = delete;

private:
    Mutex &m_mutex;
};

#pragma once
// What vbmp3_getState reports: the state and the whole seconds heard. Read
// without a lock from any thread; written by two sides, which this class
// keeps in order:
//  - the calling thread shows what a call has just asked for (paused, a seek
//    target, stopped) at once, and holds off the worker's reports until the
//    worker has carried out that call's command, so that a position measured
//    before the command does not overwrite it;
//  - the worker reports what is heard and when a track has ended.
// Beside the whole seconds it keeps the place heard finely (positionUs), for
// whoever wants a place that follows the sound between the worker's reports.
#include "base/threadannotations.h"
#include "engine/vbmp3.h"

#include <atomic>
#include <chrono>
#include <cstdint>

class PublishedState
{
public:
    // Any thread; never blocks.
    int32_t state() const { return m_state.load(); }
    // Any thread; never blocks. 0 while stopped.
    int32_t positionSec() const { return m_positionSec.load(); }

    // What the worker measured: the frame the output reported heard, in
    // microseconds of the track, and how far the sound written so far
    // reaches (the place can never be heard beyond it).
    struct Heard
    {
        int32_t sec = 0; // whole seconds, as positionSec() gives them
        int64_t us = 0;
        int64_t writtenUs = 0;
        bool advancing = false; // the output is playing it out
    };
    using Clock = std::chrono::steady_clock;
    // Any thread; never blocks. The place heard in microseconds at `now`:
    // while the output plays, the last measurement moved on by the time since
    // it was taken, up to what had been written then; otherwise the place
    // measured or shown last. 0 while stopped.
    int64_t positionUs(Clock::time_point now) const;

    // The lock a caller holds from its look at the state until it has shown
    // the outcome, so that the worker cannot report in between. A caller may
    // post commands while holding it.
    Mutex &mutex() RETURN_CAPABILITY(m_mutex) { return m_mutex; }
    // Calling thread. Shows state and position now; the worker's reports
    // count again once it has carried out command number `command`.
    void show(int32_t state, int32_t positionSec, uint64_t command) REQUIRES(m_mutex);
    // The same, for a call that leaves the place where it is (a pause, a
    // resume): the fine place stands still where it has got to until the
    // worker has carried out the command.
    void showInPlace(int32_t state, uint64_t command) REQUIRES(m_mutex);

    // Worker, while carrying out command number `handled` (or after it).
    // Reports state and position unless a later call has shown something of
    // its own; true when reported.
    bool report(int32_t state, const Heard &heard, uint64_t handled) EXCLUDES(m_mutex);
    // Worker: the position only, under the same rule.
    void reportPosition(const Heard &heard, uint64_t handled) EXCLUDES(m_mutex);
    // Worker: the output is gone and the track has ended, whatever a call has
    // shown: pause, resume, seek and volume do nothing on a stopped engine,
    // so nothing else would ever say so.
    void reportLost() EXCLUDES(m_mutex);

private:
    // Names m_mutex in the order of its own lock.
    friend class CommandQueue;

    void store(int32_t state, int32_t positionSec) REQUIRES(m_mutex);
    // The fine place, written by one side at a time (under m_mutex) and read
    // by any thread without a lock: a sequence count, odd while a write is
    // under way, tells a reader to read again.
    void storeFine(int64_t us, int64_t writtenUs, bool advancing) REQUIRES(m_mutex);

    Mutex m_mutex;
    uint64_t m_shownUntil GUARDED_BY(m_mutex) = 0;
    std::atomic<int32_t> m_state{Vbmp3Stopped};
    std::atomic<int32_t> m_positionSec{0};
    std::atomic<uint32_t> m_fineSeq{0};
    std::atomic<int64_t> m_fineUs{0};
    std::atomic<int64_t> m_fineWrittenUs{0};
    std::atomic<int64_t> m_fineAtNs{0}; // Clock's time of the measurement
    std::atomic<bool> m_fineAdvancing{false};
};

#pragma once
// What vbmp3_getState reports: the state and the whole seconds heard. Read
// without a lock from any thread; written by two sides, which this class
// keeps in order:
//  - the calling thread shows what a call has just asked for (paused, a seek
//    target, stopped) at once, and holds off the worker's reports until the
//    worker has carried out that call's command, so that a position measured
//    before the command does not overwrite it;
//  - the worker reports what is heard and when a track has ended.
#include "base/threadannotations.h"
#include "engine/vbmp3.h"

#include <atomic>
#include <cstdint>

class PublishedState
{
public:
    // Any thread; never blocks.
    int32_t state() const { return m_state.load(); }
    // Any thread; never blocks. 0 while stopped.
    int32_t positionSec() const { return m_positionSec.load(); }

    // The lock a caller holds from its look at the state until it has shown
    // the outcome, so that the worker cannot report in between. A caller may
    // post commands while holding it.
    Mutex &mutex() RETURN_CAPABILITY(m_mutex) { return m_mutex; }
    // Calling thread. Shows state and position now; the worker's reports
    // count again once it has carried out command number `command`.
    void show(int32_t state, int32_t positionSec, uint64_t command) REQUIRES(m_mutex);

    // Worker, while carrying out command number `handled` (or after it).
    // Reports state and position unless a later call has shown something of
    // its own; true when reported.
    bool report(int32_t state, int32_t positionSec, uint64_t handled) EXCLUDES(m_mutex);
    // Worker: the position only, under the same rule.
    void reportPosition(int32_t positionSec, uint64_t handled) EXCLUDES(m_mutex);
    // Worker: the output is gone and the track has ended, whatever a call has
    // shown: pause, resume, seek and volume do nothing on a stopped engine,
    // so nothing else would ever say so.
    void reportLost() EXCLUDES(m_mutex);

private:
    // Names m_mutex in the order of its own lock.
    friend class CommandQueue;

    void store(int32_t state, int32_t positionSec) REQUIRES(m_mutex);

    Mutex m_mutex;
    uint64_t m_shownUntil GUARDED_BY(m_mutex) = 0;
    std::atomic<int32_t> m_state{Vbmp3Stopped};
    std::atomic<int32_t> m_positionSec{0};
};

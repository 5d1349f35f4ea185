#pragma once
// The commands on their way from the calling thread to the engine's worker,
// numbered in the order posted, and the worker's replies.
//
// Lock order: a caller may post while holding the published state's lock;
// the queue's own lock is never held while another is taken. The order is
// stated on m_mutex below and checked by clang.
#include "base/threadannotations.h"
#include "engine/enginecommand.h"
#include "engine/publishedstate.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <optional>

class CommandQueue
{
public:
    using Clock = std::chrono::steady_clock;

    struct Posted
    {
        uint64_t number = 0;
        EngineCommand command;
        // Where a caller waiting in call() wants the reply; null for post().
        EngineReply *reply = nullptr;
    };

    // Any thread but the worker. Queues a copy of a command and returns its
    // number at once. By reference: a posted command is a few bytes, and
    // GCC 12 at -O3 warns (-Wmaybe-uninitialized, wrongly) about the string
    // of Open when a caller destroys a by-value variant after the call.
    uint64_t post(const EngineCommand &command) EXCLUDES(m_mutex);
    // Any thread but the worker. Queues a command and blocks until the worker
    // has carried it out; returns its reply.
    EngineReply call(EngineCommand command) EXCLUDES(m_mutex);

    // Worker. The next command; waits for one until `until` (forever when
    // none is given; not at all when it has passed). Empty when the time ran
    // out or wake() was called.
    std::optional<Posted> take(std::optional<Clock::time_point> until) EXCLUDES(m_mutex);
    // Worker. The command has been carried out; a caller waiting in call()
    // gets the reply.
    void finish(const Posted &done, const EngineReply &reply) EXCLUDES(m_mutex);
    // Any thread. Ends a wait in take() without a command, now or, when the
    // worker is not waiting, at its next take().
    void wake() EXCLUDES(m_mutex);
    // Worker. True when a command has been posted that take() has not yet
    // given out.
    bool pending() EXCLUDES(m_mutex);

private:
    Mutex m_mutex ACQUIRED_AFTER(PublishedState::m_mutex);
    std::condition_variable m_posted;
    std::condition_variable m_finished;
    std::deque<Posted> m_queue GUARDED_BY(m_mutex);
    uint64_t m_lastPosted GUARDED_BY(m_mutex) = 0;
    uint64_t m_lastFinished GUARDED_BY(m_mutex) = 0;
    bool m_woken GUARDED_BY(m_mutex) = false;
};

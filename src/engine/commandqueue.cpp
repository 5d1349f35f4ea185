#include "engine/commandqueue.h"

uint64_t CommandQueue::post(const EngineCommand &command)
{
    MutexLocker lock(m_mutex);
    m_queue.push_back(Posted{++m_lastPosted, command});
    m_posted.notify_one();
    return m_lastPosted;
}

EngineReply CommandQueue::call(EngineCommand command)
{
    EngineReply reply;
    MutexLocker lock(m_mutex);
    const uint64_t number = ++m_lastPosted;
    m_queue.push_back(Posted{number, std::move(command), &reply});
    m_posted.notify_one();
    while (m_lastFinished < number)
        m_mutex.wait(m_finished);
    return reply;
}

std::optional<CommandQueue::Posted> CommandQueue::take(std::optional<Clock::time_point> until)
{
    MutexLocker lock(m_mutex);
    while (m_queue.empty() && !m_woken) {
        // A time already past only looks: a timed wait would still sleep in
        // the kernel until its timer fires (the thread's timer slack, 50 us by
        // default), once for every chunk decoded while playing.
        if (until && Clock::now() >= *until)
            break;
        if (!until) {
            m_mutex.wait(m_posted);
        } else if (m_mutex.waitUntil(m_posted, *until) == std::cv_status::timeout) {
            break;
        }
    }
    m_woken = false;
    if (m_queue.empty())
        return std::nullopt;
    Posted next = std::move(m_queue.front());
    m_queue.pop_front();
    return next;
}

void CommandQueue::finish(const Posted &done, const EngineReply &reply)
{
    MutexLocker lock(m_mutex);
    m_lastFinished = done.number;
    if (done.reply)
        *done.reply = reply;
    m_finished.notify_all();
}

bool CommandQueue::pending()
{
    MutexLocker lock(m_mutex);
    return !m_queue.empty();
}

void CommandQueue::wake()
{
    MutexLocker lock(m_mutex);
    m_woken = true;
    m_posted.notify_one();
}

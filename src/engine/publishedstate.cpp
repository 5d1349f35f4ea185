/*
 * Merges what calls ask for and what the worker measures into one state and place, read without
 * the mutex. Both sides write under m_mutex; a call leaves its command's number in m_shownUntil,
 * and reports numbered lower are dropped, except a lost output, which is stored regardless. The
 * fine place spans several atomics, which a sequence count ties together for readers.
 */
#include "engine/publishedstate.h"

#include <algorithm>
#include <thread>

namespace {

int64_t nanosecondsOf(PublishedState::Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

} // namespace

void PublishedState::store(int32_t state, int32_t positionSec)
{
    m_state.store(state);
    m_positionSec.store(state == Vbmp3Stopped ? 0 : positionSec);
}

void PublishedState::storeFine(int64_t us, int64_t writtenUs, bool advancing)
{
    m_fineSeq.fetch_add(1); // odd: a write is under way
    m_fineUs.store(us);
    // The limit never lies below the place, so callers with no measurement pass 0 and get the
    // place itself.
    m_fineWrittenUs.store(std::max(us, writtenUs));
    m_fineAtNs.store(nanosecondsOf(Clock::now()));
    m_fineAdvancing.store(advancing);
    m_fineSeq.fetch_add(1);
}

int64_t PublishedState::positionUs(Clock::time_point now) const
{
    for (;;) {
        const uint32_t seq = m_fineSeq.load();
        if (seq & 1) {
            std::this_thread::yield();
            continue;
        }
        const int32_t state = m_state.load();
        const int64_t us = m_fineUs.load();
        const int64_t writtenUs = m_fineWrittenUs.load();
        const int64_t atNs = m_fineAtNs.load();
        const bool advancing = m_fineAdvancing.load();
        // A changed count means a write overlapped these loads, which may then mix two
        // measurements.
        if (m_fineSeq.load() != seq)
            continue;
        if (state == Vbmp3Stopped)
            return 0;
        if (!advancing || state != Vbmp3Playing)
            return us;
        // A measurement stored after the caller took now gives a negative difference, counted as
        // 0.
        const int64_t sinceUs = std::max<int64_t>(0, (nanosecondsOf(now) - atNs) / 1000);
        // With us 2000000, writtenUs 2050000 and 80 ms gone by, this gives 2050000, not 2080000.
        return std::min(us + sinceUs, writtenUs);
    }
}

void PublishedState::show(int32_t state, int32_t positionSec, uint64_t command)
{
    store(state, positionSec);
    storeFine(state == Vbmp3Stopped ? 0 : int64_t(positionSec) * 1'000'000, 0, false);
    m_shownUntil = command;
}

void PublishedState::showInPlace(int32_t state, uint64_t command)
{
    // Where the place has got to, before the state changes under it.
    const int64_t us = positionUs(Clock::now());
    store(state, m_positionSec.load());
    storeFine(state == Vbmp3Stopped ? 0 : us, 0, false);
    m_shownUntil = command;
}

bool PublishedState::report(int32_t state, const Heard &heard, uint64_t handled)
{
    MutexLocker lock(m_mutex);
    // After a pause posted as command 7, a report with handled 6 is dropped and one with 7 counts.
    if (handled < m_shownUntil)
        return false;
    store(state, heard.sec);
    if (state == Vbmp3Stopped)
        storeFine(0, 0, false);
    else
        storeFine(heard.us, heard.writtenUs, heard.advancing);
    return true;
}

void PublishedState::reportPosition(const Heard &heard, uint64_t handled)
{
    MutexLocker lock(m_mutex);
    // A position carries no state, so while stopped it would put a nonzero second beside it.
    if (handled < m_shownUntil || m_state.load() == Vbmp3Stopped)
        return;
    m_positionSec.store(heard.sec);
    storeFine(heard.us, heard.writtenUs, heard.advancing);
}

void PublishedState::reportLost()
{
    MutexLocker lock(m_mutex);
    store(Vbmp3Stopped, 0);
    storeFine(0, 0, false);
}

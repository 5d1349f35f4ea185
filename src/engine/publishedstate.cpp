/*
 * Both sides write through store() under m_mutex; a worker's report gets through only when its
 * command number has reached the last one shown.
 */
#include "engine/publishedstate.h"

void PublishedState::store(int32_t state, int32_t positionSec)
{
    m_state.store(state);
    m_positionSec.store(state == Vbmp3Stopped ? 0 : positionSec);
}

void PublishedState::show(int32_t state, int32_t positionSec, uint64_t command)
{
    store(state, positionSec);
    m_shownUntil = command;
}

bool PublishedState::report(int32_t state, int32_t positionSec, uint64_t handled)
{
    MutexLocker lock(m_mutex);
    // After show(..., 7), a report with handled 6 is dropped and one with 7 passes.
    if (handled < m_shownUntil)
        return false;
    store(state, positionSec);
    return true;
}

void PublishedState::reportPosition(int32_t positionSec, uint64_t handled)
{
    MutexLocker lock(m_mutex);
    // Without the stopped check, a late position would break the rule that a stopped state reads
    // 0.
    if (handled < m_shownUntil || m_state.load() == Vbmp3Stopped)
        return;
    m_positionSec.store(positionSec);
}

void PublishedState::reportLost()
{
    MutexLocker lock(m_mutex);
    // m_shownUntil stays as it was, so later reports are still held to it.
    store(Vbmp3Stopped, 0);
}

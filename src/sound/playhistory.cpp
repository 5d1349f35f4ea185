#include "sound/playhistory.h"

#include <algorithm>

void PlayHistory::configure(int channels, int64_t historyFrames, size_t reserveFrames)
{
    m_channels = channels;
    m_historyFrames = historyFrames;
    m_samples.reserve((reserveFrames + size_t(historyFrames)) * size_t(channels));
    clear();
}

void PlayHistory::clear()
{
    m_samples.clear();
    m_base = 0;
    m_written = 0;
    m_sent = 0;
    m_mark = 0;
    m_splicing = false;
    m_spliceFrom = 0;
    m_runFrom = 0;
    m_seekBack = 0;
}

void PlayHistory::take(const int16_t *samples, size_t frames)
{
    // What went to the server long enough ago to have been heard leaves the
    // front (kept while the server may still play it, for a rewrite).
    const int64_t keepFrom = std::max(m_base, m_sent - m_historyFrames);
    if (keepFrom > m_base) {
        m_samples.erase(m_samples.begin(),
                        m_samples.begin() + ptrdiff_t((keepFrom - m_base) * m_channels));
        m_base = keepFrom;
    }
    m_samples.insert(m_samples.end(), samples, samples + frames * size_t(m_channels));
    m_written += int64_t(frames);
}

const int16_t *PlayHistory::samplesAt(int64_t frame) const
{
    return m_samples.data() + size_t(frame - m_base) * size_t(m_channels);
}

void PlayHistory::markSent(int64_t frames)
{
    m_sent += frames;
    m_seekBack = 0;
}

int64_t PlayHistory::rewriteStart(int64_t from) const
{
    return std::max({from, m_base, m_mark});
}

void PlayHistory::beginSplice(int64_t fadeEnd)
{
    m_spliceFrom = fadeEnd;
    m_splicing = true;
    dropReserve();
}

void PlayHistory::dropReserve()
{
    m_samples.resize(size_t(m_sent - m_base) * size_t(m_channels));
    m_written = m_sent;
}

int64_t PlayHistory::splice(int64_t wanted)
{
    // The server holds silence after the fade up to m_sent; past that it has
    // nothing left to take back.
    const int64_t at = std::clamp(wanted, m_spliceFrom, m_sent);
    const int64_t reserve = m_written - m_sent;
    m_samples.erase(m_samples.begin(),
                    m_samples.begin() + ptrdiff_t((m_sent - m_base) * m_channels));
    m_seekBack = m_sent - at;
    m_base = at;
    m_sent = at;
    m_written = at + reserve;
    m_runFrom = at;
    // Rewrites (a volume move) start in the new sound, never in the fade.
    m_mark = at;
    m_splicing = false;
    return at;
}

/*
 * Maps entry numbers, which start at 1, onto string blocks made on demand. Writing goes through
 * entry, which makes a missing block, while read and clear never make one. Neither write nor at
 * touches the count, so callers filling by number set it themselves.
 */
#include "tracklist.h"

#include "platform/runerror.h"

namespace {

void checkSubscript(int32_t i)
{
    if (i < 1 || i > TrackList::kCapacity)
        throw RunError(RunError::Subscript, "subscript out of range");
}

} // namespace

TrackList::TrackList() = default;

QString &TrackList::entry(int32_t i)
{
    // Entry 257 is block 1, slot 0.
    Block &block = m_blocks[size_t((i - 1) / kBlock)];
    if (!block)
        block = std::make_unique<QString[]>(size_t(kBlock));
    return block[size_t((i - 1) % kBlock)];
}

const QString &TrackList::read(int32_t i) const
{
    checkSubscript(i);
    static const QString unwritten;
    const Block &block = m_blocks[size_t((i - 1) / kBlock)];
    return block ? block[size_t((i - 1) % kBlock)] : unwritten;
}

void TrackList::write(int32_t i, const QString &text)
{
    checkSubscript(i);
    entry(i) = text;
}

QString &TrackList::at(int32_t i)
{
    checkSubscript(i);
    return entry(i);
}

void TrackList::append(const QString &text)
{
    if (m_count >= kCapacity)
        throw RunError(RunError::Subscript, "track list full");
    // Stored before the count rises, so a failed allocation leaves the count unchanged.
    entry(m_count + 1) = text;
    ++m_count;
}

void TrackList::clear()
{
    // Entries never written are empty already: no block is made for them.
    for (int32_t i = 1; i <= m_count && i <= kCapacity; ++i) {
        if (const Block &block = m_blocks[size_t((i - 1) / kBlock)])
            block[size_t((i - 1) % kBlock)].clear();
    }
    m_count = 0;
}

void TrackList::assignFrom(const TrackList &other)
{
    if (&other == this)
        return;
    // Goes through every block, not just up to the count, because entries above it keep text too.
    for (size_t b = 0; b < m_blocks.size(); ++b) {
        const Block &from = other.m_blocks[b];
        if (!from && !m_blocks[b])
            continue;
        // Block 39 starts at 9985, so kCapacity ends its loop after 15 entries.
        const int32_t first = int32_t(b) * kBlock + 1;
        for (int32_t i = first; i < first + kBlock && i <= kCapacity; ++i)
            entry(i) = from ? from[size_t(i - first)] : QString();
    }
    m_count = other.m_count;
}

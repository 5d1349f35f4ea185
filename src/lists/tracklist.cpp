#include "tracklist.h"

#include "platform/vberror.h"

namespace {

void checkSubscript(int32_t i)
{
    if (i < 1 || i > TrackList::kCapacity)
        throw VbError(VbError::Subscript, "subscript out of range");
}

} // namespace

TrackList::TrackList() : m_entries(kCapacity) {}

const QString &TrackList::read(int32_t i) const
{
    checkSubscript(i);
    return m_entries[size_t(i - 1)];
}

void TrackList::write(int32_t i, const QString &text)
{
    checkSubscript(i);
    m_entries[size_t(i - 1)] = text;
}

QString &TrackList::at(int32_t i)
{
    checkSubscript(i);
    return m_entries[size_t(i - 1)];
}

void TrackList::append(const QString &text)
{
    if (m_count >= kCapacity)
        throw VbError(VbError::Subscript, "track list full");
    m_entries[size_t(m_count)] = text;
    ++m_count;
}

void TrackList::clear()
{
    for (int32_t i = 0; i < m_count && i < kCapacity; ++i)
        m_entries[size_t(i)].clear();
    m_count = 0;
}

void TrackList::assignFrom(const TrackList &other)
{
    std::copy(other.m_entries.begin(), other.m_entries.end(), m_entries.begin());
    m_count = other.m_count;
}

#pragma once
// A track list: exactly 9999 text entries numbered 1 to 9999, and a count of
// the entries in use. Every entry reads as empty text until it is written;
// entries above the count keep their old text. The entries are kept in blocks
// of 256 made when one of theirs is first written, so an empty list costs no
// 9999 strings (two lists of them were 470 KiB of every run); a block, once
// made, stays where it is for the list's life, so a reference to an entry
// stays valid. UI thread only.
#include <array>
#include <cstdint>
#include <memory>
#include <QString>

class TrackList
{
public:
    static constexpr int32_t kCapacity = 9999;

    TrackList();

    // Entry i; throws RunError(Subscript) for i outside 1..9999.
    const QString &read(int32_t i) const;
    // Entry i becomes text; throws RunError(Subscript) for i outside 1..9999,
    // changing nothing.
    void write(int32_t i, const QString &text);
    // Mutable access to entry i, for callers that rewrite an entry in place;
    // throws RunError(Subscript) for i outside 1..9999.
    QString &at(int32_t i);

    // Plain access: the writer keeps the count within 0..9999.
    int32_t count() const { return m_count; }
    void setCount(int32_t count) { m_count = count; }

    // Count + 1 and the new last entry becomes text; throws RunError(Subscript)
    // when the list is full, changing nothing.
    void append(const QString &text);
    // Entries 1..count become empty text, then the count becomes 0.
    void clear();

    // Copies entries and count without moving this list's entries.
    void assignFrom(const TrackList &other);

private:
    static constexpr int32_t kBlock = 256;
    using Block = std::unique_ptr<QString[]>;

    // Entry i (1..9999), its block made if it is not there yet.
    QString &entry(int32_t i);

    std::array<Block, (kCapacity + kBlock - 1) / kBlock> m_blocks;
    int32_t m_count = 0;
};

// The store: the play queue, the playlist and the values that go with them.
// One instance lives for the whole run.
struct TrackLists
{
    TrackList strQueue;        // count: lngQueueCount
    int32_t lngQueueIndex = 0; // current queue entry; 0 until a track is chosen
    TrackList strPlaylist;     // count: lngPlaylistCount
    QString strPlaylistPath;   // playlist file last opened or saved; empty: none
    QString strCurrentFile;    // path of the loaded track

    int32_t lngQueueCount() const { return strQueue.count(); }
    void setLngQueueCount(int32_t n) { strQueue.setCount(n); }
    int32_t lngPlaylistCount() const { return strPlaylist.count(); }
    void setLngPlaylistCount(int32_t n) { strPlaylist.setCount(n); }
};

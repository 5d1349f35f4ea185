#pragma once
// What a stream's output took and sent, counted in the server's frames: the
// reserve (taken, not yet sent) and, before it, what went to the server in the
// last historyFrames, which a rewrite may write again. Also the bookkeeping of
// a seek's splice: the sound of the new place goes right after the fade of the
// old one, and the write index is taken back there.
//
// Frames are numbered from the stream's making or last flush. The samples are
// kept unscaled (the gain is applied on the way to the server) from frame
// base() on. Plain data, no server: PulseOutput keeps it under its lock.
#include <cstddef>
#include <cstdint>
#include <vector>

class PlayHistory
{
public:
    // Channels per frame, and how long sound is kept after it was sent.
    void configure(int channels, int64_t historyFrames, size_t reserveFrames);
    // Forgets everything: a stream made or flushed starts at frame 0.
    void clear();

    int channels() const { return m_channels; }
    // Frames taken since the stream began (the end of the reserve), and of
    // those the ones sent; the reserve is the rest.
    int64_t written() const { return m_written; }
    int64_t sent() const { return m_sent; }
    int64_t reserved() const { return m_written - m_sent; }
    // The first frame still kept.
    int64_t base() const { return m_base; }

    // Takes frames more into the reserve; first lets go of what was sent
    // longer ago than the history keeps.
    void take(const int16_t *samples, size_t frames);
    // The samples of a kept frame (base() <= frame <= written()).
    const int16_t *samplesAt(int64_t frame) const;
    // The next frames of the reserve have gone to the server.
    void markSent(int64_t frames);

    // Where the gain last changed course: a rewrite never begins before it
    // (the gain before it is no longer known), nor before base().
    int64_t mark() const { return m_mark; }
    void setMark(int64_t frame) { m_mark = frame; }
    // The first frame a rewrite wanted from from may begin at: not before
    // the history, nor before the mark. Nothing is to rewrite when this is
    // at or past sent().
    int64_t rewriteStart(int64_t from) const;

    // A seek's fade ends at fadeEnd on the server: the sound of the new place
    // is to go there at the earliest. Forgets what the reserve held of the
    // old place.
    void beginSplice(int64_t fadeEnd);
    // Seeks in quick succession: the first fade stands, only the reserve goes.
    void dropReserve();
    bool splicing() const { return m_splicing; }
    int64_t spliceFrom() const { return m_spliceFrom; }
    // Moves the reserve (the new sound) to frame wanted, held between the end
    // of the fade and sent() (past which the server has nothing to take
    // back); the next write takes the write index back by seekBack() frames.
    // Returns the frame the new sound begins at, which becomes the mark.
    int64_t splice(int64_t wanted);
    int64_t seekBack() const { return m_seekBack; }
    // The frame the current run of sound began at: 0, or where the last
    // splice put the new place.
    int64_t runFrom() const { return m_runFrom; }

private:
    int m_channels = 2;
    int64_t m_historyFrames = 0;
    std::vector<int16_t> m_samples;
    int64_t m_base = 0;
    int64_t m_written = 0;
    int64_t m_sent = 0;
    int64_t m_mark = 0;
    bool m_splicing = false;
    int64_t m_spliceFrom = 0;
    int64_t m_runFrom = 0;
    int64_t m_seekBack = 0;
};

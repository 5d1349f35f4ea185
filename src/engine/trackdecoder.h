#pragma once
// One MP3 track decoded by libmpg123: the file, its tags, its exact length
// and its sound, chunk by chunk, as 16-bit interleaved samples at the file's
// own rate and channels.
//
// Owned by one thread at a time (the engine's worker); it needs no thread and
// no output, so a test or a fuzz target can drive it directly.
#include "engine/filereader.h"
#include "engine/vbmp3.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct mpg123_handle_struct;

class TrackDecoder
{
public:
    // What one read() gave. samples point into the decoder's own buffer and
    // stay valid until the next read(), seek(), open() or close(); the caller
    // may change them in place (the gain does).
    struct Chunk
    {
        int16_t *samples = nullptr;
        size_t frames = 0;
        // The format of these samples: always the track's first (an MPEG
        // frame that claims another is damage, and the sound ends before it).
        long rate = 0;
        int channels = 0;
        // Nothing more can be decoded: the end, or an error the decoder
        // cannot get past.
        bool end = false;
    };

    TrackDecoder();
    ~TrackDecoder();
    TrackDecoder(const TrackDecoder &) = delete;
    TrackDecoder &operator=(const TrackDecoder &) = delete;

    // Closes any open track, then opens path (file-system bytes; regular
    // files only) and scans it whole for the seek index and the exact
    // length: the frames that a straight decode from the start gives.
    // preFrames: MPEG frames decoded and dropped before a seek target. False,
    // with the reason in error(), when the file cannot be read or holds no
    // decodable MPEG audio. Blocks for the scan. Afterwards read() decodes
    // from the start.
    bool open(const std::string &path, int preFrames);
    // Why the last open() failed.
    const std::string &error() const { return m_error; }
    void close();
    bool isOpen() const { return m_handle != nullptr; }

    // Title, artist, rate, channels, kbit/s and length of the open track.
    const Vbmp3TrackInfo &info() const { return m_info; }
    // Its album and track number, where the tags have them.
    const Vbmp3MoreTags &albumAndTrackNumber() const { return m_albumAndTrackNumber; }
    // The first format's rate and channels, in which the length is counted.
    long rate() const { return m_rate; }
    int channels() const { return m_channels; }
    int64_t lengthFrames() const { return m_lengthFrames; }
    int32_t lengthSec() const { return m_info.lengthSec; }

    // Moves to a frame (clamped to 0 and the length) and returns the frame
    // it landed on (at most the length). What read() gives from there is
    // what a decoder opened afresh gives after the same seek, and from 0 a
    // straight decode: the stream is reopened each time, because what a
    // decoder has decoded before changes what it decodes after a seek.
    int64_t seek(int64_t frame);
    // Decodes about one MPEG frame. A chunk of no frames that is not the end
    // means "nothing this time": read again.
    Chunk read();

private:
    struct HandleDeleter
    {
        void operator()(mpg123_handle_struct *handle) const;
    };
    bool fail(const char *what);
    // Opens the file again on the same handle, fresh, with the scan's index.
    bool restart();
    // Opens the stream and finds its first MPEG frame, which may lie behind junk;
    // after it the decoder steps over only a little.
    bool openStream();
    // The frames a decode from the start gives, found near the scanned end.
    int64_t decodedLength(int64_t scanned);

    std::unique_ptr<FileReader> m_file;
    std::unique_ptr<mpg123_handle_struct, HandleDeleter> m_handle;
    Vbmp3TrackInfo m_info;
    Vbmp3MoreTags m_albumAndTrackNumber;
    long m_rate = 0;
    int m_channels = 0;
    int64_t m_lengthFrames = 0;
    int m_preFrames = 0;
    // The scan's seek index: the byte offset of every m_indexStep-th frame.
    std::vector<off_t> m_index;
    off_t m_indexStep = 0;
    std::vector<int16_t> m_buffer;
    // The last read gave sound together with the end, an error or the
    // announcement of another format: the next read is the end.
    bool m_endPending = false;
    int m_emptyReads = 0;
    std::string m_error;
};

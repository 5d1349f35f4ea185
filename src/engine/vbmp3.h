#pragma once
// The decoder component's calls, as the player makes them.
//
// Integers are 32-bit signed. A result documented as a *flag* is tested on its
// low 16 bits only (vbFlag), 0 meaning failure. Every call is made from the UI
// thread; an implementation may play in the background but never calls back:
// the player learns of progress by polling vbmp3_getState.
#include <cstddef>
#include <cstdint>
#include <type_traits>

// Filled by vbmp3_open. Only the fourth integer, the track's length in whole
// seconds, is read by the player.
struct Vbmp3TrackInfo
{
    char text1[128] = {}; // title (ID3): UTF-8, or the tag's bytes (Vbmp3MoreTags::ownBytes)
    char text2[128] = {}; // artist (ID3), the same
    int32_t int1 = 0;     // sample rate in Hz
    int32_t int2 = 0;     // channels
    int32_t int3 = 0;     // average bit rate in kbit/s
    int32_t lengthSec = 0;
};
static_assert(sizeof(Vbmp3TrackInfo) == 272);
static_assert(offsetof(Vbmp3TrackInfo, text2) == 128);
static_assert(offsetof(Vbmp3TrackInfo, int1) == 256);
static_assert(offsetof(Vbmp3TrackInfo, lengthSec) == 268);
static_assert(std::is_standard_layout_v<Vbmp3TrackInfo>);

// Tags of the open track that the track info record has no room for.
struct Vbmp3MoreTags
{
    char album[128] = {};    // UTF-8, like the record's texts
    int32_t trackNumber = 0; // 0: none
    // The texts (the record's two and the album) that hold the tag's own
    // bytes rather than UTF-8: those of an ID3v1 tag, which names no
    // encoding, and of ID3v2 frames marked ISO-8859-1, which often hold
    // others (code page 932 from Japanese Windows taggers). The reader of
    // the tags decides how to read them.
    enum : uint32_t
    {
        TitleBytes = 1,
        ArtistBytes = 2,
        AlbumBytes = 4
    };
    uint32_t ownBytes = 0;
};

// Four integers, set by the player to 20, 10, 5, 0.
struct Vbmp3Option
{
    int32_t value[4] = {};
};
static_assert(sizeof(Vbmp3Option) == 16);

// True when a flag result means success.
constexpr bool vbFlag(int32_t result)
{
    return (result & 0xFFFF) != 0;
}

enum Vbmp3State : int32_t
{
    Vbmp3Stopped = 0,
    Vbmp3Playing = 1,
    Vbmp3Paused = 2,
};

// The thirteen calls. Implementations: the real engine on libmpg123/libout123,
// and scripted decoders in the tests.
class Vbmp3
{
public:
    virtual ~Vbmp3() = default;

    virtual int32_t vbmp3_init() = 0;                                     // flag
    virtual int32_t vbmp3_setVbmp3Option(const Vbmp3Option *opt) = 0;     // 0 = failure
    virtual int32_t vbmp3_getVolume(int32_t *first, int32_t *second) = 0; // flag
    virtual void vbmp3_setVolume(int32_t first, int32_t second) = 0;
    // fileName: zero-terminated, in the file system's bytes.
    virtual int32_t vbmp3_open(const char *fileName, Vbmp3TrackInfo *info) = 0; // flag
    virtual int32_t vbmp3_play() = 0;                                           // flag
    virtual void vbmp3_seek(int32_t seconds) = 0;
    // Returns 0 stopped, 1 playing, 2 paused; *position gets whole seconds.
    virtual int32_t vbmp3_getState(int32_t *position) = 0;
    virtual void vbmp3_pause() = 0;
    virtual void vbmp3_restart() = 0;
    virtual void vbmp3_stop() = 0;
    virtual void vbmp3_close() = 0;
    virtual void vbmp3_free() = 0;

    // Not one of the library's calls: the album and track number of the track
    // that the last vbmp3_open opened, where its tags have them; empty after a
    // failed open. A decoder that does not read them leaves *tags untouched.
    virtual void albumAndTrackNumber(Vbmp3MoreTags *tags) const { (void)tags; }

    // Not one of the library's calls either: the place heard in the open
    // track, in microseconds, where vbmp3_getState gives whole seconds; 0
    // while stopped. A decoder that knows no finer place gives its whole
    // seconds.
    virtual int64_t positionUs()
    {
        int32_t seconds = 0;
        vbmp3_getState(&seconds);
        return int64_t(seconds) * 1'000'000;
    }
};

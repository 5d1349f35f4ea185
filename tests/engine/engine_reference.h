#pragma once
// Straight libmpg123 decodes of a file, to compare the engine's sound with:
// a fresh handle that has never scanned or seeked, as
// `mpg123 --no-frankenstein -w` decodes (a frame that claims another format
// ends the sound).
// A scan or an earlier seek changes what a handle decodes afterwards for
// some files, so the reference never does either before the part it keeps.
#include <cstdint>
#include <mpg123.h>
#include <string>
#include <vector>

struct ReferenceDecode
{
    long rate = 0;
    int channels = 0;
    // The samples per channel that a decode from the start gives (only
    // filled when the decode began at 0).
    int64_t lengthFrames = 0;
    std::vector<int16_t> pcm; // interleaved
};

// Decodes path from startFrame on (with one seek on the fresh handle when it
// is not 0), with the settings a player would use: gapless, 16-bit, native
// rate and channels, 10 frames decoded before a seek target, mpg123's own
// resync limit. lengthOnly
// counts the samples without keeping them.
inline ReferenceDecode referenceDecode(const std::string &path, int64_t startFrame = 0,
                                       bool lengthOnly = false)
{
    ReferenceDecode r;
    int err = 0;
    mpg123_handle *mh = mpg123_new(nullptr, &err);
    if (!mh)
        return r;
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS | MPG123_NO_FRANKENSTEIN, 0.);
    mpg123_param(mh, MPG123_PREFRAMES, 10, 0.);
    mpg123_format_none(mh);
    const long *rates = nullptr;
    size_t n = 0;
    mpg123_rates(&rates, &n);
    for (size_t i = 0; i < n; ++i)
        mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    int enc = 0;
    if (mpg123_open(mh, path.c_str()) == MPG123_OK &&
        mpg123_getformat(mh, &r.rate, &r.channels, &enc) == MPG123_OK) {
        if (startFrame)
            mpg123_seek(mh, startFrame, SEEK_SET);
        std::vector<unsigned char> buf(mpg123_outblock(mh));
        int64_t frames = 0;
        for (;;) {
            size_t got = 0;
            const int rc = mpg123_read(mh, buf.data(), buf.size(), &got);
            frames += int64_t(got) / (2 * r.channels);
            if (!lengthOnly) {
                const auto *s = reinterpret_cast<const int16_t *>(buf.data());
                r.pcm.insert(r.pcm.end(), s, s + got / 2);
            }
            if (rc != MPG123_OK && rc != MPG123_NEW_FORMAT)
                break;
        }
        if (!startFrame)
            r.lengthFrames = frames;
    }
    mpg123_close(mh);
    mpg123_delete(mh);
    return r;
}

#pragma once
// Feeds arbitrary bytes to the decoder as an MP3 file, in two ways. Shared by
// the fuzz target (the first way) and by the test that replays the inputs
// that once failed (both).
#include "engine/gainramp.h"
#include "engine/mp3engine.h"
#include "engine/trackdecoder.h"
#include "memfile.h"
#include "nulloutput.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace fuzzinput {

// How long one play-through may take before the engine counts as hung. A
// fuzz input is at most a few hundred kilobytes, which decodes in well under
// a second even with the sanitizers.
inline constexpr auto kPlayLimit = std::chrono::seconds(20);
// Reads of the track decoder before it counts as never ending: far more than
// the frames a fuzz input can hold.
inline constexpr long kReadLimit = 1L << 20;
// MPEG frames decoded before a seek target, as the player sets it.
inline constexpr int kPreFrames = 10;
// Reads of the first pass that go through the gain below full volume.
inline constexpr long kGainReads = 16;

namespace detail {

inline bool terminated(const char (&text)[128])
{
    for (char c : text)
        if (c == '\0')
            return true;
    return false;
}

inline std::string checkInfo(const Vbmp3TrackInfo &info)
{
    if (!terminated(info.text1) || !terminated(info.text2))
        return "track info text without its terminating zero";
    if (info.int1 < 8000 || info.int1 > 48000)
        return "sample rate " + std::to_string(info.int1);
    if (info.int2 != 1 && info.int2 != 2)
        return "channels " + std::to_string(info.int2);
    if (info.lengthSec < 0)
        return "negative length";
    return {};
}

// Reads the track to its end as the engine's worker does, through the gain,
// which goes back to full volume after gainReads reads: the gain's work is
// the same on every chunk, and below full volume it costs a fuzz run as much
// as the decoding. Returns what went wrong, or an empty string; *frames
// counts what came.
inline std::string decodeToEnd(TrackDecoder &track, GainRamp &gain, const char *pass,
                               long gainReads, int64_t *frames)
{
    *frames = 0;
    for (long reads = 0; reads < kReadLimit; ++reads) {
        if (reads == gainReads)
            gain.setVolume(100, 100);
        const TrackDecoder::Chunk chunk = track.read();
        if (chunk.end)
            return {};
        if (chunk.frames == 0)
            continue;
        if (!chunk.samples)
            return std::string(pass) + ": frames without samples";
        if (chunk.rate != track.rate() || chunk.channels != track.channels())
            return std::string(pass) + ": sound in " + std::to_string(chunk.rate) + " Hz, " +
                   std::to_string(chunk.channels) + " channels, not the track's " +
                   std::to_string(track.rate()) + " Hz, " + std::to_string(track.channels());
        // Touch the first and the last sample, so that a chunk that reaches
        // past the decoder's buffer shows up under AddressSanitizer; the gain
        // then goes over every sample in between.
        volatile int16_t sink = chunk.samples[0];
        sink = chunk.samples[chunk.frames * size_t(chunk.channels) - 1];
        (void)sink;
        gain.apply(chunk.samples, chunk.frames, chunk.channels, chunk.rate);
        *frames += static_cast<int64_t>(chunk.frames);
    }
    return std::string(pass) + ": no end after " + std::to_string(kReadLimit) + " reads";
}

// Waits until the engine reports stopped, checking every state it passes
// through. Returns what went wrong, or an empty string.
inline std::string playToEnd(Mp3Engine &engine, int32_t lengthSec, const char *pass)
{
    const auto deadline = std::chrono::steady_clock::now() + kPlayLimit;
    for (;;) {
        int32_t position = -1;
        const int32_t state = engine.vbmp3_getState(&position);
        if (state != Vbmp3Stopped && state != Vbmp3Playing && state != Vbmp3Paused)
            return std::string(pass) + ": state " + std::to_string(state);
        if (position < 0 || position > lengthSec)
            return std::string(pass) + ": position " + std::to_string(position) + " outside 0.." +
                   std::to_string(lengthSec);
        if (state == Vbmp3Stopped)
            return position == 0 ? std::string()
                                 : std::string(pass) + ": stopped at " + std::to_string(position);
        if (state == Vbmp3Paused)
            return std::string(pass) + ": paused without being asked";
        if (std::chrono::steady_clock::now() > deadline)
            return std::string(pass) + ": still playing after the time limit";
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

} // namespace detail

// The track decoder alone, as the engine's worker drives it but without its
// thread and output (thousands of inputs a second): open (a scan of the whole
// file and its exact length), decode to the end through the gain (below full
// volume at first), then seek and decode to the end again.
// Returns an empty string when every check held, otherwise what went wrong.
// Memory errors are left to the sanitizers.
inline std::string decodeMp3Bytes(const uint8_t *data, size_t size)
{
    // One memory file for every input, its bytes replaced each time: making
    // and dropping a file per input cost a few percent of a fuzz run, and
    // nothing the decoder sees differs.
    static MemFile file;
    if (!file.assign(data, size))
        return {}; // no memory file: nothing to test, not a fault of the decoder

    TrackDecoder track;
    if (!track.open(file.path(), kPreFrames)) {
        if (track.isOpen())
            return "a failed open left the track open";
        if (!track.read().end)
            return "a track that failed to open gave sound";
        return {};
    }
    std::string fault = detail::checkInfo(track.info());
    if (!fault.empty())
        return fault;
    const int64_t length = track.lengthFrames();
    if (length <= 0 || track.lengthSec() != length / track.rate())
        return "length " + std::to_string(length) + " samples, " +
               std::to_string(track.lengthSec()) + " s";

    // Below full volume at first, so that the gain runs: a ramp, a steady
    // gain, a ramp back to full volume.
    GainRamp gain;
    gain.setRampMs(5);
    gain.setVolume(60, 35);
    gain.settle();
    gain.setVolume(35, 60);

    int64_t frames = 0;
    if (track.seek(0) != 0)
        return "a seek to the start landed elsewhere";
    fault = detail::decodeToEnd(track, gain, "from the start", kGainReads, &frames);
    if (!fault.empty())
        return fault;

    // Then from a place the input's last byte picks, in sixteenths of the
    // length: from the start to a sixteenth past the end (which the seek
    // clamps), mostly in between. Sample-exact, so that short inputs get
    // seeks into their middle too.
    const int64_t target = length / 16 * (data[size - 1] % 18);
    const int64_t landed = track.seek(target);
    if (landed < 0 || landed > length)
        return "a seek to sample " + std::to_string(target) + " landed on " +
               std::to_string(landed) + " of " + std::to_string(length);
    gain.settle();
    fault = detail::decodeToEnd(track, gain, "after a seek", 0, &frames);
    if (!fault.empty())
        return fault;
    track.close();
    if (!track.read().end)
        return "a closed track gave sound";
    return {};
}

// The whole engine through an output that never waits (tens of inputs a
// second: a thread and its waits per input): open, play to the end, seek
// while stopped, play again, checking every state and position reported on
// the way and what reached the output. Returns an empty string when every
// check held, otherwise what went wrong.
inline std::string playMp3Bytes(const uint8_t *data, size_t size)
{
    MemFile file(data, size);
    if (!file.ok())
        return {};

    NullOutput::Tally tally;
    Mp3Engine engine([&tally] { return std::make_unique<NullOutput>(&tally); });
    if (!vbFlag(engine.vbmp3_init()))
        return "init failed with an output that always opens";
    const Vbmp3Option option{{20, kPreFrames, 5, 0}};
    if (engine.vbmp3_setVbmp3Option(&option) == 0)
        return "the player's options were refused";
    // Below full volume, so that the gain and its ramp run on every sample.
    engine.vbmp3_setVolume(60, 35);

    Vbmp3TrackInfo info;
    if (!vbFlag(engine.vbmp3_open(file.path().c_str(), &info))) {
        if (vbFlag(engine.vbmp3_play()))
            return "play succeeded with no track open";
        int32_t position = -1;
        if (engine.vbmp3_getState(&position) != Vbmp3Stopped || position != 0)
            return "not stopped at 0 after a failed open";
        return {};
    }
    std::string fault = detail::checkInfo(info);
    if (!fault.empty())
        return fault;

    if (!vbFlag(engine.vbmp3_play()))
        return "play failed on an open track";
    fault = detail::playToEnd(engine, info.lengthSec, "from the start");
    if (!fault.empty())
        return fault;

    // Seeking while stopped sets where the next play begins: the second pass
    // goes through the seek index that the scan built.
    engine.vbmp3_seek(info.lengthSec / 2);
    if (!vbFlag(engine.vbmp3_play()))
        return "play failed after a seek";
    fault = detail::playToEnd(engine, info.lengthSec, "from the middle");
    if (!fault.empty())
        return fault;

    engine.vbmp3_free();
    if (tally.badFormats > 0)
        return "output started in a format the decoder was not set up for";
    if (tally.ragged > 0)
        return "output given a partial sample frame";
    return {};
}

} // namespace fuzzinput

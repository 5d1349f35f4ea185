#pragma once
// Feeds arbitrary bytes to the decoder engine as an MP3 file: open (which
// scans the whole file), play to the end through an output that never waits,
// then play again from the middle. Shared by the fuzz target and by the test
// that replays the inputs that once failed.
#include "memfile.h"
#include "nulloutput.h"
#include "platform/mp3engine.h"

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

namespace detail {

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

inline bool terminated(const char (&text)[128])
{
    for (char c : text)
        if (c == '\0')
            return true;
    return false;
}

} // namespace detail

// Returns an empty string when every check held, otherwise what went wrong.
// Memory errors are left to the sanitizers.
inline std::string decodeMp3Bytes(const uint8_t *data, size_t size)
{
    MemFile file(data, size);
    if (!file.ok())
        return {}; // no memory file: nothing to test, not a fault of the engine

    NullOutput::Tally tally;
    Mp3Engine engine([&tally] { return std::make_unique<NullOutput>(&tally); });
    if (!vbFlag(engine.vbmp3_init()))
        return "init failed with an output that always opens";
    const Vbmp3Option option{{20, 10, 5, 0}};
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

    if (!detail::terminated(info.text1) || !detail::terminated(info.text2))
        return "track info text without its terminating zero";
    if (info.int1 < 8000 || info.int1 > 48000)
        return "sample rate " + std::to_string(info.int1);
    if (info.int2 != 1 && info.int2 != 2)
        return "channels " + std::to_string(info.int2);
    if (info.lengthSec < 0)
        return "negative length";

    if (!vbFlag(engine.vbmp3_play()))
        return "play failed on an open track";
    std::string fault = detail::playToEnd(engine, info.lengthSec, "from the start");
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

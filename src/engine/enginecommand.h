#pragma once
// What the calling thread asks of the engine's worker. Each command carries
// the values it needs, so the worker never reads the caller's settings.
#include "engine/vbmp3.h"

#include <cstdint>
#include <string>
#include <variant>

namespace EngineCommands {

// Close any track, then open and scan this file.
struct Open
{
    std::string path;
    int preFrames = 10; // MPEG frames decoded and dropped before a seek target
};
// Play from a second (stopped), resume (paused), or nothing (playing).
struct Play
{
    int32_t fromSec = 0;
};
struct Pause
{
};
struct Restart
{
};
struct Stop
{
};
struct Close
{
};
struct Seek
{
    int32_t toSec = 0;
};
struct Volume
{
    int32_t first = 100;
    int32_t second = 100;
};
struct RampLength
{
    int milliseconds = 5;
};
// Look for an output device again (one may have appeared).
struct FindOutput
{
};
// Close everything and end the thread.
struct Quit
{
};

} // namespace EngineCommands

using EngineCommand =
    std::variant<EngineCommands::Open, EngineCommands::Play, EngineCommands::Pause,
                 EngineCommands::Restart, EngineCommands::Stop, EngineCommands::Close,
                 EngineCommands::Seek, EngineCommands::Volume, EngineCommands::RampLength,
                 EngineCommands::FindOutput, EngineCommands::Quit>;

// The worker's answer to a command a caller waits for.
struct EngineReply
{
    bool ok = false;
    Vbmp3TrackInfo info; // Open: the track, when ok
    Vbmp3MoreTags albumAndTrackNumber;
};

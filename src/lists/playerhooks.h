#pragma once
// What the track-list commands need of the player: loading a track and the
// transport command. Implemented by the playback layer; scripted in tests.
// UI thread only.
#include <cstdint>
#include <QString>

class PlayerHooks
{
public:
    virtual ~PlayerHooks() = default;

    // Loads strFileName into the decoder and, on success, makes it the current
    // track. Rewrites strFileName with the name as it comes back from the
    // file-system conversion, whether or not the load succeeds.
    virtual bool Mp3FileOpen(QString &strFileName) = 0;

    // The transport command: 0 play or resume, 1 pause, 2 stop, 3 previous,
    // 4 next. Errors it does not trap itself travel to the caller.
    virtual void Command1_Click(int16_t Index) = 0;
};

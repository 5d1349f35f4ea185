#pragma once
// The decoder component: MP3 decoding with libmpg123, sound through an
// AudioOutput (by default the sound server, PulseAudio or PipeWire's pulse
// server, through libpulse; else ALSA through libout123).
//
// Threads: every vbmp3_* call comes from one thread (the UI thread). A worker
// thread, started by vbmp3_init and ended by vbmp3_free, owns the decoder
// handle and the output and does all their work; calls hand it commands and
// return at once, except vbmp3_open (opens and scans the whole file, to know
// its exact length) and vbmp3_play (waits for the device to start). Neither
// holds a lock while the worker decodes or plays, and vbmp3_getState only
// reads atomics.
//
// Before vbmp3_init (or after vbmp3_free): vbmp3_open, vbmp3_play and
// vbmp3_getVolume fail; vbmp3_getState reports stopped at 0; vbmp3_setVolume and
// vbmp3_setVbmp3Option store their values for later; the rest do nothing.
// With no track open: vbmp3_play fails, vbmp3_getState reports stopped at 0,
// the other transport calls do nothing. With no output to be found the
// engine still runs: tracks open, and vbmp3_play fails until an output can
// be found.
#include "engine/audiooutput.h"
#include "engine/enginecommand.h"
#include "engine/publishedstate.h"
#include "engine/vbmp3.h"

#include <memory>

class EngineWorker;

class Mp3Engine : public Vbmp3
{
public:
    // Plays through outputs made by makeOutput (called by vbmp3_init).
    explicit Mp3Engine(AudioOutputFactory makeOutput);
    // Stops and frees (vbmp3_free).
    ~Mp3Engine() override;

    Mp3Engine(const Mp3Engine &) = delete;
    Mp3Engine &operator=(const Mp3Engine &) = delete;

    // Starts the worker, which looks for an output in the background, and
    // returns 1 without waiting for it (0 only when no output can be made at
    // all). When none answers, vbmp3_play fails and looks again. Called again
    // while running, it only has the worker look again.
    int32_t vbmp3_init() override;
    // From now until findOutput, vbmp3_init leaves the looking to findOutput:
    // the program has it look once its window is on the screen, since a
    // worker loading the sound output and connecting meanwhile holds up the
    // window's first appearance by milliseconds. A play that comes first
    // looks for itself, as always.
    void deferOutputSearch() { m_searchDeferred = true; }
    // Has the worker look for an output now if a vbmp3_init left it to this
    // call; otherwise does nothing. Ends the deferral.
    void findOutput();
    // The four values, as the player sets them (20, 10, 5, 0):
    //   value[0]  output device buffer, in hundredths of a second (1..100);
    //   value[1]  MPEG frames decoded and discarded before a seek target, so
    //             that the bit reservoir is full when sound begins (0..64);
    //   value[2]  length of a volume ramp in milliseconds (0..100);
    //   value[3]  reserved, must be 0.
    // Returns 0 and changes nothing when a value is out of range or option is
    // null; otherwise 1. The device buffer is a hint for ALSA, taken at the
    // next vbmp3_init (the sound server's stream has a buffer of its own);
    // the frames before a seek count from the next vbmp3_open; the ramp at
    // once.
    int32_t vbmp3_setVbmp3Option(const Vbmp3Option *option) override;
    // The values last given to vbmp3_setVolume; 100 and 100 at first (full
    // volume: the sound is exactly the decoded sound, the system mixer sets
    // the loudness). Fails (0) before vbmp3_init.
    int32_t vbmp3_getVolume(int32_t *first, int32_t *second) override;
    // Volume 0 (silent) to 100 (unchanged) per channel, clamped, on a cubic
    // curve (50 is about -18 dB). The worker scales the samples and reaches
    // the new gain over the ramp, on every output; the sound server's own
    // volume for the stream stays at full and is never set, so no server
    // that saves stream volumes carries it to other programs or runs.
    void vbmp3_setVolume(int32_t first, int32_t second) override;
    // Closes any open track, then opens and scans fileName (file-system
    // bytes). Only regular files are opened; a pipe or a device file is
    // refused without being opened for reading. Fills info: ID3 title and
    // artist (UTF-8, cut at 127 bytes), rate, channels, average kbit/s, and
    // the exact length in whole seconds (rounded down). 0 when the file has
    // no decodable MPEG audio. Blocks while it scans.
    int32_t vbmp3_open(const char *fileName, Vbmp3TrackInfo *info) override;
    void albumAndTrackNumber(Vbmp3MoreTags *tags) const override
    {
        if (tags)
            *tags = m_albumAndTrackNumber;
    }
    // Stopped: starts playing (from 0, or where vbmp3_seek put it). Paused:
    // resumes. Playing: nothing. 0 when no track is open or the output cannot
    // start. Blocks until the device has started (a few milliseconds).
    int32_t vbmp3_play() override;
    // Moves to a whole second, clamped to 0 and the track's length; playing
    // goes on from there, paused stays paused there, stopped plays from there
    // at the next vbmp3_play.
    void vbmp3_seek(int32_t seconds) override;
    // 0 stopped, 1 playing, 2 paused. *position (may be null): the whole
    // seconds heard so far, at most the length; 0 while stopped, which
    // includes after the end of a track. Never blocks.
    int32_t vbmp3_getState(int32_t *position) override;
    // The place heard in microseconds, following the sound: from the frame
    // the output last reported heard (the worker measures it at least once
    // a second while playing), moved on by the time since, never beyond what
    // has been written. Paused: the place of the pause. 0 while stopped.
    // Never blocks.
    int64_t positionUs() override;
    // Playing: fades the sound out over the ramp and keeps the place heard.
    void vbmp3_pause() override;
    // Paused: plays on from the frame where the pause began, rising over the
    // ramp.
    void vbmp3_restart() override;
    // Playing or paused: fades the sound out over the ramp and rewinds to 0.
    void vbmp3_stop() override;
    // Stops and closes the track.
    void vbmp3_close() override;
    // Stops, closes, releases the output and ends the worker. vbmp3_init may
    // be called again afterwards.
    void vbmp3_free() override;

private:
    static constexpr int32_t kAnyState = -1;
    // Posts command and shows at once what it asks for (shown, at the place
    // shown now; stopped, at 0), both under the published state's lock, so
    // that no report of the worker's from before it comes between. Only
    // while the state shown is onlyFrom, unless that is kAnyState; nothing
    // without a worker.
    void postAndShow(const EngineCommand &command, int32_t shown, int32_t onlyFrom = kAnyState);

    AudioOutputFactory m_makeOutput;
    // Declared before the worker, which reports to it until it ends.
    PublishedState m_published;
    std::unique_ptr<EngineWorker> m_worker;

    // Settings kept on the calling thread; commands carry copies.
    Vbmp3Option m_option{{20, 10, 5, 0}};
    int32_t m_volume[2] = {100, 100};
    int32_t m_lengthSec = 0;
    bool m_trackOpen = false;
    Vbmp3MoreTags m_albumAndTrackNumber; // of the track the last open opened
    // Where the next vbmp3_play begins while stopped, in seconds.
    int32_t m_startSec = 0;
    bool m_searchDeferred = false;
    bool m_searchOwed = false; // a vbmp3_init left its looking to findOutput
};

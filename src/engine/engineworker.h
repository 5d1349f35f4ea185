#pragma once
// The engine's worker thread: carries out the commands of the calling thread
// and keeps the output fed from the track decoder, through the gain, in
// chunks of about one MPEG frame, with no lock held while it decodes or
// plays. It owns the output, the decoder and the gain; what it learns (the
// position heard, the end of a track, a lost device) goes to the published
// state.
#include "engine/audiooutput.h"
#include "engine/commandqueue.h"
#include "engine/gainramp.h"
#include "engine/publishedstate.h"
#include "engine/trackdecoder.h"

#include <memory>
#include <thread>
#include <vector>

class EngineWorker
{
public:
    // Where the worker starts: the volume and ramp in force.
    struct Settings
    {
        int32_t volume[2] = {100, 100};
        int rampMs = 5;
    };

    // Starts the thread, which takes over output. published must outlive the
    // worker.
    EngineWorker(std::unique_ptr<AudioOutput> output, PublishedState &published,
                 const Settings &settings);
    // Closes the track and the output and ends the thread; blocks until it
    // has.
    ~EngineWorker();
    EngineWorker(const EngineWorker &) = delete;
    EngineWorker &operator=(const EngineWorker &) = delete;

    // Calling thread. Queues a command and returns its number at once.
    uint64_t post(const EngineCommand &command) { return m_commands.post(command); }
    // Calling thread. Queues a command and blocks until it has been carried
    // out (an open scans its whole file; a play waits for the device).
    EngineReply call(EngineCommand command) { return m_commands.call(std::move(command)); }

private:
    enum class Mode
    {
        Idle,
        Playing,
        Draining,
        Paused
    };

    void run();
    EngineReply handle(const EngineCommands::Open &command);
    EngineReply handle(const EngineCommands::Play &command);
    EngineReply handle(const EngineCommands::Pause &command);
    EngineReply handle(const EngineCommands::Restart &command);
    EngineReply handle(const EngineCommands::Stop &command);
    EngineReply handle(const EngineCommands::Close &command);
    EngineReply handle(const EngineCommands::Seek &command);
    EngineReply handle(const EngineCommands::Volume &command);
    EngineReply handle(const EngineCommands::RampLength &command);
    EngineReply handle(const EngineCommands::FindOutput &command);
    EngineReply handle(const EngineCommands::Quit &command);

    std::optional<CommandQueue::Clock::time_point> nextWake();
    bool startOutput();
    bool resume();
    void enterDraining();
    void applyVolume();
    // Fades out the sound being heard, so that a pause, a seek or a stop is
    // never heard as a step; returns the frame the sound stopped at.
    int64_t fadeOutput();
    void stopOutput();
    void closeTrack();
    // The next chunk: one carried over from gathering, else a fresh one.
    TrackDecoder::Chunk nextChunk();
    // Adds what the output has room for to m_pending, as one block.
    void gatherBatch();
    void step();
    bool followFormat(long rate, int channels);
    void loseOutput();
    void loseOutputUnlessAsked();
    // The output went while the track played: plays on from the frame last
    // heard on a server that answers within a few seconds; false if none,
    // or if a command comes before one does.
    bool playOnAfterLoss();
    // Sleeps until `until`; false as soon as a command is waiting.
    bool waitForServer(CommandQueue::Clock::time_point until);
    void finishIfDrained();
    int64_t heardFrame();
    // The place heard as the published state takes it.
    PublishedState::Heard heard();
    void reportPosition();
    void beginRun(int64_t frame);

    CommandQueue m_commands;
    PublishedState &m_published;
    std::unique_ptr<AudioOutput> m_output;
    TrackDecoder m_track;
    GainRamp m_gain;
    int32_t m_volume[2] = {100, 100};

    // The command being carried out, or the last one.
    uint64_t m_handled = 0;
    bool m_quit = false;
    Mode m_mode = Mode::Idle;
    bool m_outputStarted = false;
    // The format the output was started with; the track's may change.
    long m_outputRate = 0;
    int m_outputChannels = 0;
    // The decoder's frame at which the current output run began and the
    // frames written in it: heard = run start + written - queued.
    int64_t m_runStart = 0;
    int64_t m_runWritten = 0;
    // The furthest frame known heard in this run; the position never goes
    // back below it, whatever a failing output says.
    int64_t m_runHeard = 0;
    // Decoded sound not yet taken by the output.
    TrackDecoder::Chunk m_pending;
    size_t m_pendingTaken = 0; // frames of m_pending already taken
    // Chunks gathered into one play() (m_pending then points here), a chunk
    // of another format read while gathering, and whether the decoder ended
    // while gathering.
    std::vector<int16_t> m_batch;
    std::vector<int16_t> m_carry;
    TrackDecoder::Chunk m_carriedChunk;
    bool m_carried = false;
    bool m_endAfterBatch = false;
    // The output took less than it was offered: wait for it.
    bool m_outputFull = false;
    bool m_endSent = false; // endOfStream() given for this run
    bool m_drained = false;

    std::thread m_thread; // last: starts once everything above exists
};

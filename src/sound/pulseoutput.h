#pragma once
// AudioOutput on a PulseAudio server (PipeWire's pulse server speaks the same
// protocol), through libpulse's threaded main loop.
//
// One stream per track, with a large buffer on the server, so that the client
// wakes a few times a second rather than every few milliseconds. Beside it
// the output keeps a reserve of its own (two seconds) that play() fills and
// that the server's write requests are answered from, on libpulse's thread.
// The worker tops it up when it wakes to report the next second heard, and
// is woken for it only when the reserve runs low, so it wakes about once a
// second whatever the server asks for.
//
// The reserve and what went to the server lately are kept unscaled; the gain
// is applied on the way to the server, and a change of it (or the fade of a
// pause, a seek or a stop: fadeOut) writes the sound the server holds again
// from a little after the frame being heard. After a fade, pause and stop
// cork the stream, then flush it, and empty the
// reserve: the server halts at once and drops what it holds (cork first,
// because a flush before the cork lets the server restore what it had
// already mixed, to be heard again on resume). A seek neither waits for its
// fade nor flushes: the sound of the new place is written over the silence
// the server holds after the fade (the write index taken back to just after
// it), so the server plays on without a break and needs no prebuffer. What has been heard comes
// from the stream's own timing (what was sent less the latency the server reports), so it stays
// exact across flushes, resumes and underruns; what is queued is that latency plus the reserve. A
// failed stream reports no latency, so what it held unheard is taken when the connection or the
// stream fails, and counts as queued from then on.
//
// Threads: the worker calls the AudioOutput functions; libpulse's thread runs
// the callbacks, which write from the reserve and call the wake-up. Both hold
// the main loop's lock while they touch the connection or the reserve.
#include "base/threadannotations.h"
#include "engine/audiooutput.h"
#include "engine/gainramp.h"
#include "sound/leadrules.h"
#include "sound/playhistory.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct pa_context;
struct pa_operation;
struct pa_stream;
struct pa_threaded_mainloop;

class PulseOutput : public AudioOutput
{
public:
    PulseOutput();
    ~PulseOutput() override;
    PulseOutput(const PulseOutput &) = delete;
    PulseOutput &operator=(const PulseOutput &) = delete;

    void setWakeup(std::function<void()> wake) override { m_wake = std::move(wake); }
    bool wakes() const override { return true; }
    // Connects to the server libpulse finds (PULSE_SERVER, the user's runtime
    // folder...); never starts one. Blocks until it answers or fails, at most
    // a few seconds.
    bool open() override;
    bool isOpen() const override;
    // Creates a corked stream; blocks until the server has made it.
    bool start(long rate, int channels) override;
    // Takes what the reserve has room for; never waits for the server.
    size_t play(const int16_t *samples, size_t bytes) override;
    long queuedFrames() override;
    // What the reserve has room for now.
    size_t writableFrames() override;
    // Cork, then flush; blocks until the server has done both (a round trip).
    void drop() override;
    void pause() override {}
    // A corked stream with automatic timing updates has libpulse's thread ask
    // the server for its timing every 1.5 s for as long as it exists.
    bool keepsStreamWhenPaused() const override { return false; }
    void endOfStream() override;
    // Blocks until the last sound queued has been heard.
    void drain() override;
    // Scales the samples on their way to the server; what the server holds
    // already is written again with the new gain from a little after the
    // frame being heard (leadFrames(): past the sink's latency on
    // PulseAudio, 40 ms on PipeWire's pulse server), ramping to it. The
    // stream's own volume on the server stays at full: it is never set.
    bool setGain(double first, double second, int rampMs) override;
    // Rewrites what the server holds from a little after the frame being
    // heard as a fade to silence, and waits until it has been heard.
    long fadeOut() override;
    // The fade of fadeOut(), without the wait: the next sound taken is
    // written right after it, over what the server holds there.
    bool spliceAfterFade() override;
    void stop() override;
    void close() override;
    bool lost() override;
    bool serverLost() override;
    // Why the last open() or start() failed, in libpulse's words.
    std::string error() const override { return m_error; }

    // What the server calls itself, e.g. "pulseaudio" or "PulseAudio (on
    // PipeWire 0.3.65)"; empty while closed.
    std::string serverName() const;

private:
    using Clock = std::chrono::steady_clock;
    struct LoopDeleter
    {
        void operator()(pa_threaded_mainloop *loop) const;
    };
    struct ContextDeleter
    {
        void operator()(pa_context *context) const;
    };
    struct StreamDeleter
    {
        void operator()(pa_stream *stream) const;
    };

    // The main loop and its lock, as the thread-safety analysis sees it.
    class CAPABILITY("pulse main loop") Loop
    {
    public:
        pa_threaded_mainloop *get() const { return m_loop.get(); }
        void reset(pa_threaded_mainloop *loop) { m_loop.reset(loop); }
        void lock() ACQUIRE();
        void unlock() RELEASE();
        // Callbacks run on the loop's own thread, which holds the lock.
        void assertHeld() const ASSERT_CAPABILITY(this) {}
        // Before the loop is made there is no thread of libpulse's: the
        // caller has what the lock guards to itself.
        void assertNoLoop() const ASSERT_CAPABILITY(this) {}

    private:
        std::unique_ptr<pa_threaded_mainloop, LoopDeleter> m_loop;
    };
    class SCOPED_CAPABILITY Locked
    {
    public:
        explicit Locked(Loop &loop) ACQUIRE(loop) : m_loop(loop) { m_loop.lock(); }
        ~Locked() RELEASE() { m_loop.unlock(); }
        Locked(const Locked &) = delete;
        Locked &operator=(const Locked &) = delete;

    private:
        Loop &m_loop;
    };

    static void onContextState(pa_context *context, void *self);
    static void onServerInfo(pa_context *context, const struct pa_server_info *info, void *self);
    static void onSinkInfo(pa_context *, const struct pa_sink_info *info, int eol, void *self);
    static void onStreamState(pa_stream *stream, void *self);
    static void onWriteRequest(pa_stream *stream, size_t bytes, void *self);
    static void onUnderflow(pa_stream *stream, void *self);
    static void onDrained(pa_stream *stream, int success, void *self);
    static void onDrainTimed(pa_stream *stream, int success, void *self);
    static void onOperationDone(pa_stream *stream, int success, void *self);
    static void onLatencyUpdate(pa_stream *stream, void *self);
    static void onRewriteTimed(pa_stream *stream, int success, void *self);

    bool connect() REQUIRES(m_loop);
    bool connectStream(long rate, int channels) REQUIRES(m_loop);
    // Waits until ready() holds or limit has passed; false on the latter.
    template <class Ready>
    bool waitUntil(Ready ready, std::chrono::milliseconds limit) REQUIRES(m_loop);
    // Waits for an operation to end, at most limit, and lets go of it.
    bool finish(pa_operation *operation, std::chrono::milliseconds limit) REQUIRES(m_loop);
    bool streamUsable() const REQUIRES(m_loop);
    int64_t heldFrames() REQUIRES(m_loop);
    // The frames the server holds but has not played, from the stream's
    // timing; none while the stream cannot tell (not ready, no timing yet).
    std::optional<int64_t> unheardOnServer() REQUIRES(m_loop);
    // The connection or the stream is failing: keeps what was unheard then.
    void noteLoss() REQUIRES(m_loop);
    size_t reservedBytes() const REQUIRES(m_loop)
    {
        return size_t(m_run.history.reserved()) * m_format.frameBytes;
    }
    // Hands the server as much of the reserve as it has asked for, and starts
    // the drain once the reserve has run out after the end of the sound.
    void sendReserve() REQUIRES(m_loop);
    void startDrain() REQUIRES(m_loop);
    // Silence before the first sound of a stream made or flushed, on
    // PulseAudio (see the definition).
    void sendLeadIn() REQUIRES(m_loop);
    // A new run: empties the reserve, forgets what was written, and resets
    // the drain and the loss with it.
    void resetRun() REQUIRES(m_loop);
    void resetDrain() REQUIRES(m_loop) { m_drain = Drain{}; }
    bool draining() const REQUIRES(m_loop) { return m_drain.state != Drain::State::None; }
    // After spliceAfterFade(): moves the reserve (the new sound) to where it goes on
    // the server, right after the fade, or a lead after the frame being heard
    // if that is later; the next write takes the write index back there.
    void spliceReserve() REQUIRES(m_loop);
    // The frame being heard now, of those written since the stream was made
    // or flushed; how far after it a rewrite goes.
    int64_t heardFrame() const REQUIRES(m_loop);
    // The lead and the cork margin for what the server reports now.
    Leads leads() const REQUIRES(m_loop);
    // Asks the server what the lead follows and times its answer; a round
    // trip. PulseAudio: its sink's configured latency; PipeWire's pulse
    // server: the stream's timing (its sink latency, and a reading of the
    // read index for the quantum).
    void askSinkLatency() REQUIRES(m_loop);
    // After a rewrite from frame from: asks for the stream's timing, and
    // when it comes tells whether the server had already read past from.
    void checkRewrite(int64_t from) REQUIRES(m_loop);
    // Waits until the server counts frame until as heard, at most a little
    // longer than it should take; false when it did not come to that.
    bool waitHeard(int64_t until) REQUIRES(m_loop);
    void waitFrames(int64_t frames) REQUIRES(m_loop);
    // Writes what went to the server from frame from on again, scaled by the
    // gain ramping from what it was there to the gain set (or to silence);
    // returns the frames of the ramp written, 0 when nothing was.
    int64_t rewriteFrom(int64_t from, bool toSilence) REQUIRES(m_loop);
    void scale(int16_t *samples, size_t frames, GainRamp &gain) REQUIRES(m_loop);
    void endStream() REQUIRES(m_loop);
    void wake();

    mutable Loop m_loop;
    std::function<void()> m_wake;
    // Set and read by the worker alone.
    std::string m_error;

    // The connection: from open() to close().
    std::unique_ptr<pa_context, ContextDeleter> m_context GUARDED_BY(m_loop);
    std::string m_serverName GUARDED_BY(m_loop);
    bool m_pipeWire GUARDED_BY(m_loop) = false;
    bool m_failed GUARDED_BY(m_loop) = false;
    // The connection itself failed (not only the stream).
    bool m_connectionLost GUARDED_BY(m_loop) = false;
    // What late rewrites added to the lead (lateExtraAfter), the graph's
    // quantum as PipeWire's read index showed it, and the rewrites seen.
    // The stream's timing asked for after rewrites and answered (only the
    // answer to the last question judges the last rewrite).
    int64_t m_lateExtraUs GUARDED_BY(m_loop) = 0;
    QuantumEstimate m_quantum GUARDED_BY(m_loop);
    uint64_t m_rewrites GUARDED_BY(m_loop) = 0;
    uint64_t m_lateRewrites GUARDED_BY(m_loop) = 0;
    uint64_t m_checksAsked GUARDED_BY(m_loop) = 0;
    uint64_t m_checksAnswered GUARDED_BY(m_loop) = 0;
    // The gain set (target, over ramps of rampMs): kept across streams.
    double m_target[2] GUARDED_BY(m_loop) = {1.0, 1.0};
    int m_rampMs GUARDED_BY(m_loop) = 5;

    // The stream and its format: from start() to stop(). The reserve holds at
    // most reserveLimit bytes and asks the worker for more below reserveLow.
    std::unique_ptr<pa_stream, StreamDeleter> m_stream GUARDED_BY(m_loop);
    struct Format
    {
        long rate = 0;
        int channels = 2;
        size_t frameBytes = 4;
        size_t prebufBytes = 0;
        size_t reserveLimit = 0;
        size_t reserveLow = 0;
    };
    Format m_format GUARDED_BY(m_loop);
    // How far ahead of the frame being played the stream's sink renders, and
    // how long the server took to answer that question, the last time.
    int64_t m_sinkLatencyUs GUARDED_BY(m_loop) = 0;
    int64_t m_answerUs GUARDED_BY(m_loop) = 0;

    // A run of the stream: from its making or last flush (resetRun()).
    // The history counts the server's frames (a splice puts the sound of the
    // new place at the frame it goes to on the server). The gain as it stands
    // at history.sent() (for what is sent next) and as it stood at
    // history.mark(), where it last changed course: the gain of any frame
    // sent since follows from the latter.
    struct Run
    {
        PlayHistory history;
        GainRamp gain;
        GainRamp gainAtMark;
        bool corked = true;
        bool leadInSent = false;
        // The last rewrite, to be judged by the stream's timing.
        bool checking = false;
        int64_t checkFrom = 0;
        int64_t checkLeadFrames = 0;
    };
    Run m_run GUARDED_BY(m_loop);
    std::vector<int16_t> m_scratch GUARDED_BY(m_loop);

    // The end of the stream: given (endOfStream), then once the reserve has
    // gone to the server the drain is sent; the server has then played the
    // stream's buffer out (drained), after which the sink's own latency,
    // measured then, still has to pass. Reset with every run (resetDrain()).
    struct Drain
    {
        enum class State
        {
            None,
            Given,
            Sent,
            Drained
        };
        State state = State::None;
        int64_t latencyUs = 0;
        Clock::time_point drainedAt;
    };
    Drain m_drain GUARDED_BY(m_loop);

    // The last reading of what the server held unheard, and when; and once
    // the stream has failed, what it held unheard at the loss, which
    // queuedFrames() reports from then on (a failed stream has no timing).
    // Reset with every run.
    struct Loss
    {
        int64_t lastUnheard = 0;
        Clock::time_point lastUnheardAt;
        bool haveUnheard = false;
        int64_t unheardAtLoss = 0;
        bool noted = false;
    };
    Loss m_loss GUARDED_BY(m_loop);
};
#include "sound/pulseoutput.h"

#include "engine/enginelog.h"

#include <algorithm>
#include <optional>
#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/rtclock.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>
#include <pulse/volume.h>

namespace {

using namespace std::chrono_literals;

// The server holds this much sound for the stream and asks for more once
// the request's worth has played; each request costs a wake-up or two of
// libpulse's thread (the request, and the server taking the sound). A pause
// does not wait for the buffer: the stream is corked and flushed.
//
// PulseAudio asks its sink for a latency of the buffer less twice the
// request, and its sink takes sound in blocks of that latency, so a request
// comes every block unless the request is larger than a block. The sink's
// latency is how far ahead of the ear it has taken the stream, and a change
// of the sound (a pause, a seek, a volume move) is written after it (see the
// rewrite's lead below): it is 50 ms, so a change is heard within about 65 ms
// where the player plays alone, and the request, four and a half blocks,
// still comes about four times a second. (PulseAudio 16's null sink, on which
// the tests listen, miscounts a stream whose sink latency is 300 ms or more:
// sound just written after a flush is reported as heard.) PipeWire's pulse
// server has no such trouble: 1.5 s, a quarter of it at a time.
constexpr pa_usec_t kPipeWireBufferUs = 1'500'000;
constexpr pa_usec_t kPipeWireRequestUs = kPipeWireBufferUs / 4;
constexpr pa_usec_t kPulseAudioSinkLatencyUs = 50'000;
// The longest silence before the first sound of a stream (see sendLeadIn).
constexpr pa_usec_t kLeadInLimitUs = 300'000;
constexpr pa_usec_t kPulseAudioRequestUs = 225'000;
constexpr pa_usec_t kPulseAudioBufferUs = kPulseAudioSinkLatencyUs + 2 * kPulseAudioRequestUs;
// Sound the server waits for before it starts or restarts a stream, never 0:
// with none, an underrun moves the read index past what was written and the
// next writes are lost.
constexpr pa_usec_t kPrebufUs = 75'000;
// Decoded sound the output holds beside the server's buffer. The worker tops
// it up whenever it wakes, which it does anyway once a second for the
// position, so a reserve of more than a second plus a server request lasts
// from one of those to the next; the output wakes the worker only when it
// falls below the low mark all the same.
constexpr pa_usec_t kReserveUs = 2'000'000;
constexpr pa_usec_t kReserveLowUs = 250'000;
// How far after the frame being heard a change of the sound already on the
// server (a volume move, the fade of a pause or a seek) is written, and how
// long a cork waits after a fade: sound/leadrules.h.
//
// Sound kept after it went to the server, for such rewrites: its buffer and
// a little more.
constexpr pa_usec_t kHistoryExtraUs = 100'000;
// How long a call waits for a server that does not answer.
constexpr auto kConnectLimit = 5s;
constexpr auto kRoundTripLimit = 2s;
// How long a change of the sound waits for the sink's latency; a server that
// does not answer by then gets the lead of its last answer.
constexpr auto kSinkLatencyLimit = 250ms;

const char *contextError(pa_context *context)
{
    return pa_strerror(context ? pa_context_errno(context) : PA_ERR_UNKNOWN);
}

} // namespace

void PulseOutput::LoopDeleter::operator()(pa_threaded_mainloop *loop) const
{
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
}

void PulseOutput::ContextDeleter::operator()(pa_context *context) const
{
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
}

void PulseOutput::StreamDeleter::operator()(pa_stream *stream) const
{
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_set_underflow_callback(stream, nullptr, nullptr);
    pa_stream_set_latency_update_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
}

void PulseOutput::Loop::lock()
{
    pa_threaded_mainloop_lock(m_loop.get());
}

void PulseOutput::Loop::unlock()
{
    pa_threaded_mainloop_unlock(m_loop.get());
}

PulseOutput::PulseOutput() = default;

PulseOutput::~PulseOutput()
{
    close();
}

void PulseOutput::wake()
{
    if (m_wake)
        m_wake();
}

// --- callbacks, on the main loop's thread with its lock held ---------------

void PulseOutput::onContextState(pa_context *context, void *self)
{
    auto *out = static_cast<PulseOutput *>(self);
    out->m_loop.assertHeld();
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
        if (!out->m_failed)
            qCInfo(lcEngine, "pulse: connection ended: %s", contextError(context));
        out->noteLoss();
        out->m_failed = true;
        out->m_connectionLost = true;
        out->wake();
    }
    pa_threaded_mainloop_signal(out->m_loop.get(), 0);
}

void PulseOutput::onServerInfo(pa_context *, const pa_server_info *info, void *self)
{
    auto *out = static_cast<PulseOutput *>(self);
    out->m_loop.assertHeld();
    if (info && info->server_name)
        out->m_serverName = info->server_name;
    pa_threaded_mainloop_signal(out->m_loop.get(), 0);
}

void PulseOutput::onSinkInfo(pa_context *, const pa_sink_info *info, int eol, void *self)
{
    auto *out = static_cast<PulseOutput *>(self);
    out->m_loop.assertHeld();
    if (eol == 0 && info) {
        // A sink that ran at a longer latency before this stream asked for
        // a shorter one has rendered that far ahead still (a recorder at
        // 200 ms: 150 to 200 ms "now" against 50 ms configured, for a while
        // after the stream came): the longer of the two is how far ahead it
        // has taken the stream's sound.
        out->m_sinkLatencyUs = int64_t(std::max(info->configured_latency, info->latency));
        qCDebug(lcEngine, "pulse: sink latency %lld us configured, %lld us now",
                static_cast<long long>(info->configured_latency),
                static_cast<long long>(info->latency));
    }
    pa_threaded_mainloop_signal(out->m_loop.get(), 0);
}

void PulseOutput::onStreamState(pa_stream *stream, void *self)
{
    auto *out = static_cast<PulseOutput *>(self);
    out->m_loop.assertHeld();
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
        if (!out->m_failed)
            qCInfo(lcEngine, "pulse: stream ended: %s",
                   contextError(pa_stream_get_context(stream)));
        out->noteLoss();
        out->m_failed = true;
        out->wake();
    }
    pa_threaded_mainloop_signal(out->m_loop.get(), 0);
}

void PulseOutput::onWriteRequest(pa_stream *, size_t, void *self)
{
    auto *out = static_cast<PulseOutput *>(self);
    out->m_loop.assertHeld();
    out->sendReserve();
    // Only a stream that is being fed wants more: after a flush (a pause)
    // the server asks for a whole buffer that nobody is about to write.
    if (!out->draining() && out->m_run.history.written() > 0 &&
        out->reservedBytes() < out->m_format.reserveLow)
        out->wake();
}

void PulseOutput::onUnderflow(pa_stream *, void *self)
{
    auto *out = static_cast<PulseOutput *>(self);
    out->m_loop.assertHeld();
    qCDebug(lcEngine, "pulse: underrun after %lld frames written%s",
            (long long)out->m_run.history.written(), out->m_run.corked ? " (corked)" : "");
    out->m_quantum.breakRun();
    out->wake();
}

void PulseOutput::onDrained(pa_stream *stream, int success, void *self)
{
    auto *out = static_cast<PulseOutput *>(self);
    out->m_loop.assertHeld();
    if (!success || !out->draining() || stream != out->m_stream.get())
        return; // a drain that a flush cancelled
    // The server has mixed the last of the stream; the sink still holds its
    // latency's worth. Fresh timing tells how much.
    if (pa_operation *op = pa_stream_update_timing_info(stream, &onDrainTimed, self))
        pa_operation_unref(op);
}

void PulseOutput::onDrainTimed(pa_stream *stream, int success, void *self)
{
    auto *out = static_cast<PulseOutput *>(self);
    out->m_loop.assertHeld();
    if (!out->draining() || stream != out->m_stream.get())
        return;
    pa_usec_t latency = 0;
    int negative = 0;
    if (!success || pa_stream_get_latency(stream, &latency, &negative) != 0 || negative)
        latency = 0;
    out->m_drain.latencyUs = int64_t(latency);
    out->m_drain.drainedAt = Clock::now();
    qCDebug(lcEngine, "pulse: drained, %lld ms left to hear",
            static_cast<long long>(latency / 1000));
    out->m_drain.state = Drain::State::Drained;
    pa_threaded_mainloop_signal(out->m_loop.get(), 0);
    out->wake();
}

void PulseOutput::onOperationDone(pa_stream *, int, void *self)
{
    pa_threaded_mainloop_signal(static_cast<PulseOutput *>(self)->m_loop.get(), 0);
}

void PulseOutput::onLatencyUpdate(pa_stream *stream, void *self)
{
    auto *out = static_cast<PulseOutput *>(self);
    out->m_loop.assertHeld();
    if (!out->m_pipeWire || stream != out->m_stream.get() || out->m_format.frameBytes == 0)
        return;
    // Every timing update (libpulse's own, at first every few ms, then every
    // 1.5 s, and the output's questions) is a reading of the read index.
    const pa_timing_info *t = pa_stream_get_timing_info(stream);
    if (!t || !t->playing || t->read_index_corrupt || out->m_run.corked) {
        out->m_quantum.breakRun();
        return;
    }
    const int64_t atUs = int64_t(t->timestamp.tv_sec) * 1'000'000 + t->timestamp.tv_usec;
    out->m_quantum.add(atUs, t->read_index / int64_t(out->m_format.frameBytes), out->m_format.rate);
}

void PulseOutput::onRewriteTimed(pa_stream *stream, int success, void *self)
{
    auto *out = static_cast<PulseOutput *>(self);
    out->m_loop.assertHeld();
    pa_threaded_mainloop_signal(out->m_loop.get(), 0);
    // Only the answer to the last question judges the last rewrite: an
    // earlier one may have left the server before the rewrite came.
    if (++out->m_checksAnswered != out->m_checksAsked || !success || !out->m_run.checking ||
        stream != out->m_stream.get())
        return;
    out->m_run.checking = false;
    const pa_timing_info *t = pa_stream_get_timing_info(stream);
    if (!t || t->read_index_corrupt || t->write_index_corrupt)
        return;
    // libpulse keeps the write index of the timing at the client's own (it
    // adds what was written since the question), which stands at the frame
    // sent last.
    const auto frameBytes = int64_t(out->m_format.frameBytes);
    const int64_t startByte =
        t->write_index - (out->m_run.history.sent() - out->m_run.checkFrom) * frameBytes;
    const int64_t pastFrames = (t->read_index - startByte) / frameBytes;
    const long rate = std::max(1L, out->m_format.rate);
    ++out->m_rewrites;
    const double leadMs = double(out->m_run.checkLeadFrames) * 1000 / double(rate);
    if (pastFrames > 0) {
        ++out->m_lateRewrites;
        out->m_lateExtraUs = lateExtraAfter(out->m_lateExtraUs, pastFrames * 1'000'000 / rate);
        qCDebug(lcEngine,
                "pulse: late rewrite (%llu of %llu): the server had read %.1f ms past its start "
                "(lead %.1f ms); the next leads are %.1f ms longer",
                static_cast<unsigned long long>(out->m_lateRewrites),
                static_cast<unsigned long long>(out->m_rewrites),
                double(pastFrames) * 1000 / double(rate), leadMs,
                double(out->m_lateExtraUs) / 1000);
    } else {
        out->m_lateExtraUs = lateExtraAfter(out->m_lateExtraUs, std::nullopt);
        qCDebug(lcEngine,
                "pulse: rewrite in time: %.1f ms to spare (lead %.1f ms, quantum %.1f ms)",
                double(-pastFrames) * 1000 / double(rate), leadMs,
                double(out->m_quantum.quantumUs()) / 1000);
    }
}

// --- waiting, on the worker with the lock held --------------------------------

template <class Ready> bool PulseOutput::waitUntil(Ready ready, std::chrono::milliseconds limit)
{
    struct Timer
    {
        pa_threaded_mainloop *loop = nullptr;
        bool fired = false;
    } timer{m_loop.get()};
    const auto fire = [](pa_mainloop_api *, pa_time_event *, const struct timeval *, void *data) {
        auto *t = static_cast<Timer *>(data);
        t->fired = true;
        pa_threaded_mainloop_signal(t->loop, 0);
    };
    pa_time_event *event =
        m_context ? pa_context_rttime_new(m_context.get(),
                                          pa_rtclock_now() + pa_usec_t(limit.count()) * 1000, fire,
                                          &timer)
                  : nullptr;
    if (!event)
        return ready();
    while (!ready() && !timer.fired)
        pa_threaded_mainloop_wait(m_loop.get());
    pa_threaded_mainloop_get_api(m_loop.get())->time_free(event);
    return ready();
}

bool PulseOutput::finish(pa_operation *operation, std::chrono::milliseconds limit)
{
    if (!operation)
        return false;
    waitUntil([&] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; }, limit);
    const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_operation_unref(operation);
    return done;
}

// --- the AudioOutput calls ----------------------------------------------------

bool PulseOutput::open()
{
    close();
    m_error.clear();
    m_loop.reset(pa_threaded_mainloop_new());
    if (!m_loop.get()) {
        m_error = "cannot make a main loop";
        return false;
    }
    bool connected = false;
    {
        Locked lock(m_loop);
        connected = connect();
    }
    if (!connected)
        close();
    return connected;
}

bool PulseOutput::connect()
{
    pa_proplist *props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Vexa");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, "vexa");
    m_context.reset(
        pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_loop.get()), "Vexa", props));
    pa_proplist_free(props);
    if (!m_context) {
        m_error = "cannot make a context";
        return false;
    }
    m_failed = false;
    m_connectionLost = false;
    pa_context_set_state_callback(m_context.get(), &onContextState, this);
    if (pa_context_connect(m_context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        m_error = contextError(m_context.get());
        qCInfo(lcEngine, "pulse: cannot connect: %s", contextError(m_context.get()));
        return false;
    }
    if (pa_threaded_mainloop_start(m_loop.get()) < 0) {
        m_error = "cannot start the main loop's thread";
        return false;
    }
    const auto settled = [&]() REQUIRES(m_loop) {
        const pa_context_state_t state = pa_context_get_state(m_context.get());
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    };
    waitUntil(settled, kConnectLimit);
    if (pa_context_get_state(m_context.get()) != PA_CONTEXT_READY) {
        m_error = contextError(m_context.get());
        qCInfo(lcEngine, "pulse: no server: %s", contextError(m_context.get()));
        return false;
    }
    m_serverName.clear();
    if (pa_operation *op = pa_context_get_server_info(m_context.get(), &onServerInfo, this))
        finish(op, kRoundTripLimit);
    m_pipeWire = m_serverName.find("PipeWire") != std::string::npos;
    qCDebug(lcEngine, "pulse: connected to %s", m_serverName.c_str());
    return true;
}

bool PulseOutput::isOpen() const
{
    if (!m_loop.get())
        return false;
    Locked lock(m_loop);
    return m_context && !m_failed && pa_context_get_state(m_context.get()) == PA_CONTEXT_READY;
}

std::string PulseOutput::serverName() const
{
    if (!m_loop.get())
        return {};
    Locked lock(m_loop);
    return m_serverName;
}

bool PulseOutput::start(long rate, int channels)
{
    if (!m_loop.get())
        return false;
    Locked lock(m_loop);
    return connectStream(rate, channels);
}

bool PulseOutput::connectStream(long rate, int channels)
{
    endStream();
    if (!m_context || m_failed || pa_context_get_state(m_context.get()) != PA_CONTEXT_READY) {
        m_error = "the connection to the server is gone";
        return false;
    }
    pa_sample_spec sampleSpec{};
    sampleSpec.format = PA_SAMPLE_S16NE;
    sampleSpec.rate = uint32_t(rate);
    sampleSpec.channels = uint8_t(channels);
    if (!pa_sample_spec_valid(&sampleSpec)) {
        m_error = "no such sample format";
        return false;
    }
    // The volume is this run's own, applied to the samples, and the server's
    // stream-restore must not put a level it saved for music streams on this
    // stream. PulseAudio leaves a stream alone whose volume the client gave
    // at the connect (below), so there the stream says it is music.
    // WirePlumber (0.4) puts the saved level of the stream's media role on
    // it whatever the client gave, and a client cannot opt out, so on
    // PipeWire the stream goes by the program's name alone: only a level
    // saved for Vexa itself (set by the user in a mixer) applies to it.
    pa_proplist *props = pa_proplist_new();
    if (!m_pipeWire)
        pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "music");
    m_stream.reset(
        pa_stream_new_with_proplist(m_context.get(), "Vexa", &sampleSpec, nullptr, props));
    pa_proplist_free(props);
    if (!m_stream) {
        m_error = contextError(m_context.get());
        qCInfo(lcEngine, "pulse: cannot make a stream: %s", contextError(m_context.get()));
        return false;
    }
    pa_stream_set_state_callback(m_stream.get(), &onStreamState, this);
    pa_stream_set_write_callback(m_stream.get(), &onWriteRequest, this);
    pa_stream_set_underflow_callback(m_stream.get(), &onUnderflow, this);
    pa_stream_set_latency_update_callback(m_stream.get(), &onLatencyUpdate, this);

    pa_buffer_attr attr{};
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(
        pa_usec_to_bytes(m_pipeWire ? kPipeWireBufferUs : kPulseAudioBufferUs, &sampleSpec));
    attr.minreq = uint32_t(
        pa_usec_to_bytes(m_pipeWire ? kPipeWireRequestUs : kPulseAudioRequestUs, &sampleSpec));
    attr.prebuf = uint32_t(pa_usec_to_bytes(kPrebufUs, &sampleSpec));
    attr.fragsize = uint32_t(-1);
    // Not monotonic: after a flush the stream's time must be free to go back
    // to where the server really stands, or the new sound would count as
    // heard for as long as the old clock had run ahead.
    //
    // The stream starts at full volume and unmuted, given at the connect:
    // PulseAudio's stream-restore then keeps a level it saved for music
    // streams off it (it only fills in a volume the client left unset), and
    // a volume given at the connect is not one it saves.
    const auto flags = pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_AUTO_TIMING_UPDATE |
                                         PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_NOT_MONOTONIC |
                                         PA_STREAM_START_UNMUTED);
    pa_cvolume full;
    pa_cvolume_reset(&full, sampleSpec.channels);
    if (pa_stream_connect_playback(m_stream.get(), nullptr, &attr, flags, &full, nullptr) < 0) {
        m_error = contextError(m_context.get());
        qCInfo(lcEngine, "pulse: cannot connect a stream: %s", contextError(m_context.get()));
        m_stream.reset();
        return false;
    }
    const auto settled = [&]() REQUIRES(m_loop) {
        const pa_stream_state_t state = pa_stream_get_state(m_stream.get());
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    };
    waitUntil(settled, kConnectLimit);
    if (pa_stream_get_state(m_stream.get()) != PA_STREAM_READY) {
        m_error = std::string("stream refused: ") + contextError(m_context.get());
        qCInfo(lcEngine, "pulse: stream refused (%ld Hz, %d channels): %s", rate, channels,
               contextError(m_context.get()));
        m_stream.reset();
        return false;
    }
    if (const pa_buffer_attr *got = pa_stream_get_buffer_attr(m_stream.get()))
        qCDebug(lcEngine, "pulse: stream %ld Hz x %d: tlength %u, minreq %u, prebuf %u bytes", rate,
                channels, got->tlength, got->minreq, got->prebuf);
    // What the stream asked for, until the sink tells what it runs at.
    m_sinkLatencyUs = int64_t(kPulseAudioSinkLatencyUs);
    askSinkLatency();
    m_format.rate = rate;
    m_format.channels = channels;
    m_format.frameBytes = 2 * size_t(channels);
    m_format.prebufBytes = attr.prebuf;
    m_format.reserveLimit = pa_usec_to_bytes(kReserveUs, &sampleSpec);
    m_format.reserveLow = pa_usec_to_bytes(kReserveLowUs, &sampleSpec);
    const pa_buffer_attr *got = pa_stream_get_buffer_attr(m_stream.get());
    const int64_t historyFrames =
        int64_t(((got ? got->tlength : attr.tlength) / m_format.frameBytes) +
                pa_usec_to_bytes(kHistoryExtraUs, &sampleSpec) / m_format.frameBytes);
    m_run.history.configure(channels, historyFrames, m_format.reserveLimit / m_format.frameBytes);
    resetRun();
    return true;
}

bool PulseOutput::setGain(double first, double second, int rampMs)
{
    if (!m_loop.get()) {
        // Taken for the next stream.
        m_loop.assertNoLoop();
        m_target[0] = first;
        m_target[1] = second;
        m_rampMs = rampMs;
        return true;
    }
    Locked lock(m_loop);
    m_target[0] = first;
    m_target[1] = second;
    m_rampMs = rampMs;
    PlayHistory &history = m_run.history;
    m_run.gain.setRampMs(rampMs);
    m_run.gain.setGain(first, second);
    m_run.gainAtMark.setRampMs(rampMs);
    if (!streamUsable() || history.sent() == 0 || history.splicing()) {
        // Nothing sounds yet (or only the fade of a seek, which stays a
        // fade): the sound starts at the new gain.
        m_run.gain.settle();
        m_run.gainAtMark = m_run.gain;
        history.setMark(history.sent());
        return true;
    }
    // What the server holds was scaled with the old gain: from a little
    // after the frame being heard it is written again, ramping to the new.
    askSinkLatency();
    if (!streamUsable())
        return true;
    const int64_t from = m_run.history.rewriteStart(heardFrame() + leads().leadFrames);
    if (rewriteFrom(from, false) > 0)
        checkRewrite(from);
    return true;
}

int64_t PulseOutput::heardFrame() const
{
    pa_usec_t latency = 0;
    int negative = 0;
    const int64_t sent = m_run.history.sent();
    int64_t onServer = sent;
    if (pa_stream_get_latency(m_stream.get(), &latency, &negative) == 0)
        onServer = std::min<int64_t>(onServer,
                                     negative ? 0 : int64_t(latency) * m_format.rate / 1'000'000);
    return sent - onServer;
}

Leads PulseOutput::leads() const
{
    ServerReport report;
    report.kind = m_pipeWire ? ServerKind::PipeWire : ServerKind::PulseAudio;
    report.sinkLatencyUs = m_sinkLatencyUs;
    report.answerUs = m_answerUs;
    report.rate = m_format.rate;
    report.quantumUs = m_quantum.quantumUs();
    report.lateExtraUs = m_lateExtraUs;
    return leadsFor(report);
}

void PulseOutput::askSinkLatency()
{
    if (!streamUsable())
        return;
    const auto asked = Clock::now();
    if (m_pipeWire) {
        // Its sink's latency says nothing (0 on a null sink); the stream's
        // timing tells the sink latency it adds after the graph, the read
        // index for the quantum, and a fresh frame heard.
        if (pa_operation *op = pa_stream_update_timing_info(m_stream.get(), &onOperationDone, this))
            finish(op, kSinkLatencyLimit);
        if (!streamUsable())
            return;
        if (const pa_timing_info *t = pa_stream_get_timing_info(m_stream.get()))
            m_sinkLatencyUs = int64_t(t->sink_usec);
    } else if (pa_operation *op = pa_context_get_sink_info_by_index(
                   m_context.get(), pa_stream_get_device_index(m_stream.get()), &onSinkInfo,
                   this)) {
        finish(op, kSinkLatencyLimit);
    }
    m_answerUs =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - asked).count();
}

void PulseOutput::checkRewrite(int64_t from)
{
    if (!streamUsable())
        return;
    pa_operation *op = pa_stream_update_timing_info(m_stream.get(), &onRewriteTimed, this);
    if (!op)
        return;
    pa_operation_unref(op);
    ++m_checksAsked;
    m_run.checking = true;
    m_run.checkFrom = from;
    m_run.checkLeadFrames = from - heardFrame();
}

void PulseOutput::waitFrames(int64_t frames)
{
    waitUntil([] { return false; },
              std::chrono::milliseconds(
                  std::max<int64_t>(0, frames) * 1000 / std::max(1L, m_format.rate) + 1));
}

bool PulseOutput::waitHeard(int64_t until)
{
    // A few questions at most: a server that does not count the fade heard
    // within them is one that has stopped playing the stream.
    for (int asked = 0; asked < 6; ++asked) {
        if (pa_operation *op = pa_stream_update_timing_info(m_stream.get(), &onOperationDone, this))
            finish(op, kSinkLatencyLimit);
        if (!streamUsable())
            return false;
        const int64_t heard = heardFrame();
        if (heard >= until)
            return true;
        qCDebug(lcEngine, "pulse: the fade is not heard yet by the server's count, %.1f ms to go",
                double(until - heard) * 1000 / double(std::max(1L, m_format.rate)));
        waitFrames(until - heard + leads().corkMarginFrames / 4);
    }
    return false;
}

void PulseOutput::scale(int16_t *samples, size_t frames, GainRamp &gain)
{
    gain.apply(samples, frames, m_format.channels, m_format.rate);
}

int64_t PulseOutput::rewriteFrom(int64_t from, bool toSilence)
{
    PlayHistory &history = m_run.history;
    from = history.rewriteStart(from);
    if (from >= history.sent())
        return 0;
    // The gain at that frame: the ramp as it went from the last change on.
    GainRamp gain = m_run.gainAtMark;
    gain.advance(size_t(from - history.mark()), m_format.rate);
    if (toSilence)
        gain.setGain(0, 0);
    else
        gain.setGain(m_target[0], m_target[1]);
    m_run.gainAtMark = gain;
    history.setMark(from);
    const size_t frames = size_t(history.sent() - from);
    const size_t fadeFrames = gain.framesToTarget(m_format.rate);
    const int16_t *first = history.samplesAt(from);
    m_scratch.assign(first, first + frames * size_t(m_format.channels));
    scale(m_scratch.data(), frames, gain);
    // From the write index back to the frame, over the rest: PulseAudio
    // replaces what it holds there, PipeWire's pulse server takes the write
    // index back and fills it again; either way the rest follows as before.
    const auto bytes = int64_t(frames * m_format.frameBytes);
    if (pa_stream_write(m_stream.get(), m_scratch.data(), size_t(bytes), nullptr, -bytes,
                        PA_SEEK_RELATIVE) < 0) {
        qCInfo(lcEngine, "pulse: rewrite failed: %s", contextError(m_context.get()));
        return 0;
    }
    m_run.gain = gain; // as it stands at history.sent(), for what is sent next
    return int64_t(std::min(frames, fadeFrames));
}

long PulseOutput::fadeOut()
{
    if (!m_loop.get())
        return 0;
    Locked lock(m_loop);
    const PlayHistory &history = m_run.history;
    if (!streamUsable() || m_run.corked || history.sent() == 0)
        return 0;
    askSinkLatency();
    if (!streamUsable())
        return 0;
    const int64_t heard = heardFrame();
    const Leads now = leads();
    if (history.splicing()) {
        // A seek's fade is playing and nothing of the new place has gone
        // yet: once the fade has been heard, the rest is silence.
        waitFrames(history.spliceFrom() - heard + now.corkMarginFrames);
        waitHeard(history.spliceFrom());
        return 0;
    }
    const int64_t from = history.rewriteStart(heard + now.leadFrames);
    const int64_t fade = rewriteFrom(from, true);
    if (fade == 0)
        return 0;
    checkRewrite(from);
    // Until the fade has been heard; drop() then corks the stream and
    // flushes what follows, silence by now. The frame being heard is an
    // estimate (PipeWire's pulse server tells it a quantum or so early now
    // and then), and a cork before the fade has played out cuts it: the wait
    // is longer by a margin (the silence at the sink comes no later for it).
    // Of the frames heard until the end of the fade, those before the sound
    // of a seek's new place are the old fade's. A pause is never corked
    // before the server itself counts its fade heard: after a late rewrite
    // the estimate above may be short.
    waitFrames(from - heard + fade + now.corkMarginFrames);
    if (!waitHeard(from + fade))
        qCDebug(lcEngine, "pulse: the server did not count the fade heard");
    return long(from + fade - std::max(heard, history.runFrom()));
}

bool PulseOutput::spliceAfterFade()
{
    if (!m_loop.get())
        return false;
    Locked lock(m_loop);
    PlayHistory &history = m_run.history;
    // A stream that is not playing yet, or whose end has been sent to the
    // server (the drain stops it for good), is dropped instead.
    if (!streamUsable() || m_run.corked || draining() || history.sent() == 0)
        return false;
    if (!history.splicing()) {
        askSinkLatency();
        if (!streamUsable())
            return false;
        const int64_t from = history.rewriteStart(heardFrame() + leads().leadFrames);
        // No fade written: the server has (or says it has) next to nothing
        // left to play, the write failed, or there is no ramp. Then the new
        // sound could come only after all it holds, which a stream just
        // (re)started may report as heard while it still holds all of it:
        // dropped instead.
        const int64_t fade = rewriteFrom(from, true);
        if (fade == 0)
            return false;
        checkRewrite(from);
        history.beginSplice(from + fade);
    } else {
        // Seeks in quick succession: the first one's fade stands; only the
        // sound that follows it changes. What the reserve held of the old
        // place never sounds.
        history.dropReserve();
    }
    m_run.gain.setRampMs(m_rampMs);
    m_run.gain.setGain(m_target[0], m_target[1]);
    m_run.gain.settle();
    return true;
}

void PulseOutput::spliceReserve()
{
    // A lead after the frame being heard at the earliest: a worker slow to
    // bring the new sound leaves silence before it rather than lose its
    // start to the read index.
    m_run.history.splice(heardFrame() + leads().leadFrames);
    m_run.gainAtMark = m_run.gain;
}

bool PulseOutput::streamUsable() const
{
    return m_stream && !m_failed && pa_stream_get_state(m_stream.get()) == PA_STREAM_READY;
}

size_t PulseOutput::play(const int16_t *samples, size_t bytes)
{
    if (!m_loop.get())
        return 0;
    Locked lock(m_loop);
    if (!streamUsable())
        return 0;
    const size_t limit = m_format.reserveLimit;
    size_t n = std::min(bytes, limit - std::min(limit, reservedBytes()));
    n -= n % m_format.frameBytes;
    if (n == 0)
        return 0;
    m_run.history.take(samples, n / m_format.frameBytes);
    sendReserve();
    return n;
}

void PulseOutput::sendReserve()
{
    if (!streamUsable())
        return;
    PlayHistory &history = m_run.history;
    const size_t frameBytes = m_format.frameBytes;
    if (history.sent() == 0 && m_run.corked && !m_run.leadInSent && reservedBytes() > 0)
        sendLeadIn();
    const bool spliced = history.splicing() && reservedBytes() > 0;
    if (spliced)
        spliceReserve();
    size_t room = pa_stream_writable_size(m_stream.get());
    room = room == size_t(-1) ? 0 : room;
    // Taking the write index back makes as much room as it takes back.
    size_t n = std::min(room + size_t(history.seekBack()) * frameBytes, reservedBytes());
    n -= n % frameBytes;
    while (n > 0) {
        // Scaled on the way out, straight into the server's memory, a block
        // at a time.
        void *data = nullptr;
        size_t block = n;
        if (pa_stream_begin_write(m_stream.get(), &data, &block) < 0 || !data) {
            qCInfo(lcEngine, "pulse: no buffer to write into: %s", contextError(m_context.get()));
            return;
        }
        block = std::min(n, block - block % frameBytes);
        if (block == 0) {
            pa_stream_cancel_write(m_stream.get());
            break;
        }
        const size_t frames = block / frameBytes;
        auto *out = static_cast<int16_t *>(data);
        const int16_t *in = history.samplesAt(history.sent());
        std::copy(in, in + frames * size_t(m_format.channels), out);
        scale(out, frames, m_run.gain);
        const auto back = -int64_t(size_t(history.seekBack()) * frameBytes);
        if (pa_stream_write(m_stream.get(), data, block, nullptr, back, PA_SEEK_RELATIVE) < 0) {
            qCInfo(lcEngine, "pulse: write failed: %s", contextError(m_context.get()));
            pa_stream_cancel_write(m_stream.get());
            return;
        }
        history.markSent(int64_t(frames));
        n -= block;
    }
    if (spliced && history.seekBack() == 0)
        checkRewrite(history.runFrom());
    if (m_run.corked && history.sent() * int64_t(frameBytes) >= int64_t(m_format.prebufBytes)) {
        // Sound is on its way: let the server play it (once it has its
        // prebuffer, which the rest of this burst of writes brings).
        if (pa_operation *op = pa_stream_cork(m_stream.get(), 0, nullptr, nullptr))
            pa_operation_unref(op);
        m_run.corked = false;
    }
    if (m_drain.state == Drain::State::Given && reservedBytes() == 0)
        startDrain();
}

void PulseOutput::sendLeadIn()
{
    m_run.leadInSent = true;
    if (m_pipeWire)
        return;
    // PulseAudio's sink has rendered ahead, silence for this corked (or just
    // flushed) stream, by up to its latency. When the stream starts, the sink
    // goes back to the frame being played and renders again, but the first
    // stretch of the stream, as long as the sink had rendered ahead, goes into
    // what is thrown away and is never heard: the sound would start part way
    // into its ramp, with a step. Silence of that length goes first, so what
    // is lost is silence and the sound starts where it is heard, from its
    // ramp. The sink's latency (asked for at the connect and at every flush;
    // the longer of the configured one and the one it runs at now) is how
    // far it renders ahead, bounded so that a sink far behind its
    // configuration does not hold the start back for long.
    const pa_usec_t ahead = std::min<pa_usec_t>(m_sinkLatencyUs, kLeadInLimitUs);
    const size_t frames = size_t(int64_t(ahead) * m_format.rate / 1'000'000);
    if (frames == 0)
        return;
    m_scratch.assign(frames * size_t(m_format.channels), 0);
    if (pa_stream_write(m_stream.get(), m_scratch.data(), frames * m_format.frameBytes, nullptr, 0,
                        PA_SEEK_RELATIVE) < 0)
        qCInfo(lcEngine, "pulse: lead-in write failed: %s", contextError(m_context.get()));
}

void PulseOutput::resetRun()
{
    m_run.history.clear();
    m_run.corked = true;
    m_run.leadInSent = false;
    // The sound after a flush starts at the gain set, not in a fade.
    m_run.gain.setRampMs(m_rampMs);
    m_run.gain.setGain(m_target[0], m_target[1]);
    m_run.gain.settle();
    m_run.gainAtMark = m_run.gain;
    resetDrain();
    m_loss = Loss{};
    m_quantum.breakRun();
}

std::optional<int64_t> PulseOutput::unheardOnServer()
{
    pa_usec_t latency = 0;
    int negative = 0;
    if (pa_stream_get_latency(m_stream.get(), &latency, &negative) != 0)
        return std::nullopt;
    const int64_t frames = negative ? 0 : int64_t(latency) * m_format.rate / 1'000'000;
    m_loss.lastUnheard = frames;
    m_loss.lastUnheardAt = Clock::now();
    m_loss.haveUnheard = true;
    return frames;
}

void PulseOutput::noteLoss()
{
    if (m_failed || !m_stream)
        return;
    // What the server had not played when it went is never heard; what it
    // had played stays heard. A failed stream tells no latency any more, so
    // it is taken now: from the stream itself while it still reads as ready
    // (the connection is failing, and the stream's state follows only after
    // this), else from the last reading, less what has played since.
    Loss &loss = m_loss;
    if (const std::optional<int64_t> now = unheardOnServer()) {
        loss.unheardAtLoss = *now;
    } else if (loss.haveUnheard && !m_run.corked) {
        const auto since = std::chrono::duration_cast<std::chrono::microseconds>(
            Clock::now() - loss.lastUnheardAt);
        loss.unheardAtLoss =
            std::max<int64_t>(0, loss.lastUnheard - since.count() * m_format.rate / 1'000'000);
    } else {
        loss.unheardAtLoss = loss.haveUnheard ? loss.lastUnheard : m_run.history.sent();
    }
    loss.noted = true;
}

int64_t PulseOutput::heldFrames()
{
    if (!m_stream)
        return 0;
    int64_t onServer = m_run.history.sent();
    // Until the server has told where the stream stands (after a flush),
    // nothing written is known to have been heard; once the stream has
    // failed, what stood unheard at the loss stays so.
    if (const std::optional<int64_t> unheard = unheardOnServer())
        onServer = std::min(onServer, *unheard);
    else if (m_loss.noted)
        onServer = std::min(onServer, m_loss.unheardAtLoss);
    int64_t held = onServer + int64_t(reservedBytes() / m_format.frameBytes);
    if (draining()) {
        if (m_drain.state != Drain::State::Drained)
            return std::max<int64_t>(held, 1);
        // Interpolation stops once the stream has run out, so the sink's
        // latency is counted down on the clock.
        const auto since =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - m_drain.drainedAt);
        const int64_t leftUs = std::max<int64_t>(0, m_drain.latencyUs - since.count());
        held = std::min<int64_t>(held, leftUs * m_format.rate / 1'000'000);
    }
    return std::max<int64_t>(held, 0);
}

size_t PulseOutput::writableFrames()
{
    if (!m_loop.get())
        return 0;
    Locked lock(m_loop);
    if (!streamUsable() || m_format.frameBytes == 0)
        return 0;
    const size_t limit = m_format.reserveLimit;
    const size_t room = limit - std::min(limit, reservedBytes());
    // A stream just made or flushed (a start, a seek) is silent until the
    // server has its prebuffer: ask for that first, so that it sounds without
    // waiting for a whole batch to be decoded.
    // So is the sound after a seek's fade, which the server plays in a few
    // milliseconds.
    if (m_run.history.written() == 0 || m_run.history.splicing())
        return std::min(room, m_format.prebufBytes) / m_format.frameBytes;
    return room / m_format.frameBytes;
}

long PulseOutput::queuedFrames()
{
    if (!m_loop.get())
        return 0;
    Locked lock(m_loop);
    return long(heldFrames());
}

void PulseOutput::drop()
{
    if (!m_loop.get())
        return;
    Locked lock(m_loop);
    resetRun();
    if (!streamUsable())
        return;
    // The server takes the three in order: waiting for the last is enough.
    pa_operation *cork = pa_stream_cork(m_stream.get(), 1, &onOperationDone, this);
    pa_operation *flush = pa_stream_flush(m_stream.get(), &onOperationDone, this);
    pa_operation *sink =
        m_pipeWire ? nullptr
                   : pa_context_get_sink_info_by_index(m_context.get(),
                                                       pa_stream_get_device_index(m_stream.get()),
                                                       &onSinkInfo, this);
    pa_operation *timing = pa_stream_update_timing_info(m_stream.get(), &onOperationDone, this);
    if (!finish(timing, kRoundTripLimit))
        qCDebug(lcEngine, "pulse: no answer to cork and flush");
    for (pa_operation *op : {cork, flush, sink})
        if (op)
            pa_operation_unref(op);
}

void PulseOutput::endOfStream()
{
    if (!m_loop.get())
        return;
    Locked lock(m_loop);
    if (!streamUsable() || draining())
        return;
    if (m_run.corked && m_run.history.written() > 0) {
        if (pa_operation *op = pa_stream_cork(m_stream.get(), 0, nullptr, nullptr))
            pa_operation_unref(op);
        m_run.corked = false;
    }
    qCDebug(lcEngine, "pulse: end of the sound, %lld frames queued", (long long)heldFrames());
    resetDrain();
    m_drain.state = Drain::State::Given;
    sendReserve();
}

void PulseOutput::startDrain()
{
    // Plays out everything, also what is below the prebuffer, so the end
    // never waits in an underrun.
    if (pa_operation *op = pa_stream_drain(m_stream.get(), &onDrained, this))
        pa_operation_unref(op);
    m_drain.state = Drain::State::Sent;
}

void PulseOutput::drain()
{
    endOfStream();
    if (!m_loop.get())
        return;
    Locked lock(m_loop);
    if (!draining())
        return;
    waitUntil([&]() REQUIRES(
                  m_loop) { return m_drain.state == Drain::State::Drained || !streamUsable(); },
              std::chrono::milliseconds(2 * (kPipeWireBufferUs + kReserveUs) / 1000));
    const auto left = [&]() REQUIRES(m_loop) { return heldFrames() == 0 || !streamUsable(); };
    waitUntil(left,
              std::chrono::milliseconds(heldFrames() * 1000 / std::max(1L, m_format.rate) + 1));
}

void PulseOutput::endStream()
{
    m_stream.reset();
    resetRun();
}

void PulseOutput::stop()
{
    if (!m_loop.get())
        return;
    Locked lock(m_loop);
    endStream();
}

void PulseOutput::close()
{
    if (!m_loop.get())
        return;
    {
        Locked lock(m_loop);
        endStream();
        m_context.reset();
        m_serverName.clear();
        m_failed = false;
    }
    m_loop.reset(nullptr);
}

bool PulseOutput::lost()
{
    if (!m_loop.get())
        return false;
    Locked lock(m_loop);
    if (m_failed)
        return true;
    if (m_context && !PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context.get())))
        return true;
    return m_stream && !PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream.get()));
}

bool PulseOutput::serverLost()
{
    if (!m_loop.get())
        return false;
    Locked lock(m_loop);
    return m_connectionLost ||
           (m_context && !PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context.get())));
}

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
// comes every block unless the request is larger than a block. PulseAudio
// 16's null sink, on which the tests listen, miscounts a stream whose sink
// latency is 300 ms or more (sound just written after a flush is reported as
// heard; 150 ms is fine), so the latency stays at 150 ms and the request is
// one and a half blocks: 0.6 s buffered, a request every other block (about
// 3 a second). PipeWire's pulse server has no such trouble: 1.5 s, a quarter
// of it at a time.
constexpr pa_usec_t kPipeWireBufferUs = 1'500'000;
constexpr pa_usec_t kPipeWireRequestUs = kPipeWireBufferUs / 4;
constexpr pa_usec_t kPulseAudioSinkLatencyUs = 150'000;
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
// How long a call waits for a server that does not answer.
constexpr auto kConnectLimit = 5s;
constexpr auto kRoundTripLimit = 2s;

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
    if (!out->m_draining && out->m_written > 0 && out->reservedBytes() < out->m_reserveLow)
        out->wake();
}

void PulseOutput::onUnderflow(pa_stream *, void *self)
{
    auto *out = static_cast<PulseOutput *>(self);
    out->m_loop.assertHeld();
    qCDebug(lcEngine, "pulse: underrun after %lld frames written%s", (long long)out->m_written,
            out->m_corked ? " (corked)" : "");
    out->wake();
}

void PulseOutput::onDrained(pa_stream *stream, int success, void *self)
{
    auto *out = static_cast<PulseOutput *>(self);
    out->m_loop.assertHeld();
    if (!success || !out->m_draining || stream != out->m_stream.get())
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
    if (!out->m_draining || stream != out->m_stream.get())
        return;
    pa_usec_t latency = 0;
    int negative = 0;
    if (!success || pa_stream_get_latency(stream, &latency, &negative) != 0 || negative)
        latency = 0;
    out->m_drainLatencyUs = int64_t(latency);
    out->m_drainedAt = Clock::now();
    qCDebug(lcEngine, "pulse: drained, %lld ms left to hear",
            static_cast<long long>(latency / 1000));
    out->m_drained = true;
    pa_threaded_mainloop_signal(out->m_loop.get(), 0);
    out->wake();
}

void PulseOutput::onOperationDone(pa_stream *, int, void *self)
{
    pa_threaded_mainloop_signal(static_cast<PulseOutput *>(self)->m_loop.get(), 0);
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
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "music");
    m_context.reset(
        pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_loop.get()), "Vexa", props));
    pa_proplist_free(props);
    if (!m_context) {
        m_error = "cannot make a context";
        return false;
    }
    m_failed = false;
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
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_S16NE;
    spec.rate = uint32_t(rate);
    spec.channels = uint8_t(channels);
    if (!pa_sample_spec_valid(&spec)) {
        m_error = "no such sample format";
        return false;
    }
    pa_proplist *props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "music");
    m_stream.reset(pa_stream_new_with_proplist(m_context.get(), "Vexa", &spec, nullptr, props));
    pa_proplist_free(props);
    if (!m_stream) {
        m_error = contextError(m_context.get());
        qCInfo(lcEngine, "pulse: cannot make a stream: %s", contextError(m_context.get()));
        return false;
    }
    pa_stream_set_state_callback(m_stream.get(), &onStreamState, this);
    pa_stream_set_write_callback(m_stream.get(), &onWriteRequest, this);
    pa_stream_set_underflow_callback(m_stream.get(), &onUnderflow, this);

    pa_buffer_attr attr{};
    attr.maxlength = uint32_t(-1);
    attr.tlength =
        uint32_t(pa_usec_to_bytes(m_pipeWire ? kPipeWireBufferUs : kPulseAudioBufferUs, &spec));
    attr.minreq = uint32_t(
        pa_usec_to_bytes(m_pipeWire ? kPipeWireRequestUs : kPulseAudioRequestUs, &spec));
    attr.prebuf = uint32_t(pa_usec_to_bytes(kPrebufUs, &spec));
    attr.fragsize = uint32_t(-1);
    // Not monotonic: after a flush the stream's time must be free to go back
    // to where the server really stands, or the new sound would count as
    // heard for as long as the old clock had run ahead.
    const auto flags = pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_AUTO_TIMING_UPDATE |
                                         PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_NOT_MONOTONIC);
    if (pa_stream_connect_playback(m_stream.get(), nullptr, &attr, flags, nullptr, nullptr) < 0) {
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
    applyGain();
    m_rate = rate;
    m_frameBytes = 2 * size_t(channels);
    m_prebufBytes = attr.prebuf;
    m_reserveLimit = pa_usec_to_bytes(kReserveUs, &spec);
    m_reserveLow = pa_usec_to_bytes(kReserveLowUs, &spec);
    m_reserve.reserve(m_reserveLimit);
    clearReserve();
    m_corked = true;
    m_draining = false;
    m_drainSent = false;
    m_drained = false;
    return true;
}

bool PulseOutput::setGain(double first, double second)
{
    if (!m_loop.get())
        return true; // taken for the next stream
    Locked lock(m_loop);
    m_gain[0] = first;
    m_gain[1] = second;
    applyGain();
    return true;
}

void PulseOutput::applyGain()
{
    if (!m_context || !streamUsable())
        return;
    const pa_sample_spec *spec = pa_stream_get_sample_spec(m_stream.get());
    pa_cvolume volume;
    pa_cvolume_init(&volume);
    volume.channels = spec->channels;
    for (unsigned channel = 0; channel < spec->channels; ++channel)
        volume.values[channel] = pa_sw_volume_from_linear(m_gain[std::min(channel, 1u)]);
    if (pa_operation *op = pa_context_set_sink_input_volume(
            m_context.get(), pa_stream_get_index(m_stream.get()), &volume, nullptr, nullptr))
        pa_operation_unref(op);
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
    size_t n = std::min(bytes, m_reserveLimit - std::min(m_reserveLimit, reservedBytes()));
    n -= n % m_frameBytes;
    if (n == 0)
        return 0;
    if (m_reserve.size() + n > m_reserveLimit) {
        // What has gone to the server leaves the front; the rest moves up.
        m_reserve.erase(m_reserve.begin(), m_reserve.begin() + ptrdiff_t(m_reserveStart));
        m_reserveStart = 0;
    }
    const auto *bytesIn = reinterpret_cast<const uint8_t *>(samples);
    m_reserve.insert(m_reserve.end(), bytesIn, bytesIn + n);
    m_written += int64_t(n / m_frameBytes);
    sendReserve();
    return n;
}

void PulseOutput::sendReserve()
{
    if (!streamUsable())
        return;
    const size_t room = pa_stream_writable_size(m_stream.get());
    size_t n = room == size_t(-1) ? 0 : std::min(room, reservedBytes());
    n -= n % m_frameBytes;
    if (n > 0) {
        if (pa_stream_write(m_stream.get(), m_reserve.data() + m_reserveStart, n, nullptr, 0,
                            PA_SEEK_RELATIVE) < 0) {
            qCInfo(lcEngine, "pulse: write failed: %s", contextError(m_context.get()));
            return;
        }
        m_reserveStart += n;
        m_sent += int64_t(n / m_frameBytes);
        if (reservedBytes() == 0)
            clearReserveBuffer();
    }
    if (m_corked && m_sent * int64_t(m_frameBytes) >= int64_t(m_prebufBytes)) {
        // Sound is on its way: let the server play it (once it has its
        // prebuffer, which the rest of this burst of writes brings).
        if (pa_operation *op = pa_stream_cork(m_stream.get(), 0, nullptr, nullptr))
            pa_operation_unref(op);
        m_corked = false;
    }
    if (m_draining && !m_drainSent && reservedBytes() == 0)
        startDrain();
}

void PulseOutput::clearReserveBuffer()
{
    m_reserve.clear();
    m_reserveStart = 0;
}

void PulseOutput::clearReserve()
{
    clearReserveBuffer();
    m_written = 0;
    m_sent = 0;
    m_haveUnheard = false;
    m_lossNoted = false;
    m_unheardAtLoss = 0;
}

std::optional<int64_t> PulseOutput::unheardOnServer()
{
    pa_usec_t latency = 0;
    int negative = 0;
    if (pa_stream_get_latency(m_stream.get(), &latency, &negative) != 0)
        return std::nullopt;
    const int64_t frames = negative ? 0 : int64_t(latency) * m_rate / 1'000'000;
    m_lastUnheard = frames;
    m_lastUnheardAt = Clock::now();
    m_haveUnheard = true;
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
    if (const std::optional<int64_t> now = unheardOnServer()) {
        m_unheardAtLoss = *now;
    } else if (m_haveUnheard && !m_corked) {
        const auto since = std::chrono::duration_cast<std::chrono::microseconds>(
            Clock::now() - m_lastUnheardAt);
        m_unheardAtLoss = std::max<int64_t>(0, m_lastUnheard - since.count() * m_rate / 1'000'000);
    } else {
        m_unheardAtLoss = m_haveUnheard ? m_lastUnheard : m_sent;
    }
    m_lossNoted = true;
}

int64_t PulseOutput::heldFrames()
{
    if (!m_stream)
        return 0;
    int64_t onServer = m_sent;
    // Until the server has told where the stream stands (after a flush),
    // nothing written is known to have been heard; once the stream has
    // failed, what stood unheard at the loss stays so.
    if (const std::optional<int64_t> unheard = unheardOnServer())
        onServer = std::min(onServer, *unheard);
    else if (m_lossNoted)
        onServer = std::min(onServer, m_unheardAtLoss);
    int64_t held = onServer + int64_t(reservedBytes() / m_frameBytes);
    if (m_draining) {
        if (!m_drained)
            return std::max<int64_t>(held, 1);
        // Interpolation stops once the stream has run out, so the sink's
        // latency is counted down on the clock.
        const auto since =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - m_drainedAt);
        const int64_t leftUs = std::max<int64_t>(0, m_drainLatencyUs - since.count());
        held = std::min<int64_t>(held, leftUs * m_rate / 1'000'000);
    }
    return std::max<int64_t>(held, 0);
}

size_t PulseOutput::writableFrames()
{
    if (!m_loop.get())
        return 0;
    Locked lock(m_loop);
    if (!streamUsable() || m_frameBytes == 0)
        return 0;
    const size_t room = m_reserveLimit - std::min(m_reserveLimit, reservedBytes());
    // A stream just made or flushed (a start, a seek) is silent until the
    // server has its prebuffer: ask for that first, so that it sounds without
    // waiting for a whole batch to be decoded.
    if (m_written == 0)
        return std::min(room, m_prebufBytes) / m_frameBytes;
    return room / m_frameBytes;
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
    clearReserve();
    m_draining = false;
    m_drainSent = false;
    m_drained = false;
    if (!streamUsable())
        return;
    // The server takes the three in order: waiting for the last is enough.
    pa_operation *cork = pa_stream_cork(m_stream.get(), 1, &onOperationDone, this);
    pa_operation *flush = pa_stream_flush(m_stream.get(), &onOperationDone, this);
    pa_operation *timing = pa_stream_update_timing_info(m_stream.get(), &onOperationDone, this);
    m_corked = true;
    if (!finish(timing, kRoundTripLimit))
        qCDebug(lcEngine, "pulse: no answer to cork and flush");
    for (pa_operation *op : {cork, flush})
        if (op)
            pa_operation_unref(op);
}

void PulseOutput::endOfStream()
{
    if (!m_loop.get())
        return;
    Locked lock(m_loop);
    if (!streamUsable() || m_draining)
        return;
    if (m_corked && m_written > 0) {
        if (pa_operation *op = pa_stream_cork(m_stream.get(), 0, nullptr, nullptr))
            pa_operation_unref(op);
        m_corked = false;
    }
    qCDebug(lcEngine, "pulse: end of the sound, %lld frames queued", (long long)heldFrames());
    m_draining = true;
    m_drainSent = false;
    m_drained = false;
    sendReserve();
}

void PulseOutput::startDrain()
{
    // Plays out everything, also what is below the prebuffer, so the end
    // never waits in an underrun.
    if (pa_operation *op = pa_stream_drain(m_stream.get(), &onDrained, this))
        pa_operation_unref(op);
    m_drainSent = true;
}

void PulseOutput::drain()
{
    endOfStream();
    if (!m_loop.get())
        return;
    Locked lock(m_loop);
    if (!m_draining)
        return;
    waitUntil([&]() REQUIRES(m_loop) { return m_drained || !streamUsable(); },
              std::chrono::milliseconds(2 * (kPipeWireBufferUs + kReserveUs) / 1000));
    const auto left = [&]() REQUIRES(m_loop) { return heldFrames() == 0 || !streamUsable(); };
    waitUntil(left, std::chrono::milliseconds(heldFrames() * 1000 / std::max(1L, m_rate) + 1));
}

void PulseOutput::endStream()
{
    m_stream.reset();
    clearReserve();
    m_corked = true;
    m_draining = false;
    m_drainSent = false;
    m_drained = false;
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

#include "sound/out123output.h"

#include "engine/enginelog.h"

#include <algorithm>
#include <out123.h>
#include <utility>

void Out123Output::Deleter::operator()(out123_struct *h) const
{
    out123_del(h);
}

Out123Output::Out123Output(std::string drivers, std::string device, double bufferSeconds)
    : m_drivers(std::move(drivers)), m_device(std::move(device)), m_bufferSeconds(bufferSeconds)
{}

Out123Output::~Out123Output()
{
    close();
}

bool Out123Output::open()
{
    close();
    m_error.clear();
    m_handle.reset(out123_new());
    if (!m_handle) {
        m_error = "out of memory";
        return false;
    }
    out123_param_int(m_handle.get(), OUT123_FLAGS, OUT123_QUIET | OUT123_KEEP_PLAYING);
    // A device that cannot take back what it holds plays all of it before
    // the fade of a pause, a seek or a stop, which is written after it: the
    // buffer asked for is short, whatever the hint. The worker tops it up
    // with every chunk (a write waits for room); only a hold-up of the
    // worker longer than the buffer is heard, as a gap.
    const double buffer = std::min(m_bufferSeconds, kLongestDeviceBuffer);
    if (buffer > 0)
        out123_param_float(m_handle.get(), OUT123_DEVICEBUFFER, buffer);
    if (out123_open(m_handle.get(), m_drivers.c_str(),
                    m_device.empty() ? nullptr : m_device.c_str()) != 0) {
        m_error = out123_strerror(m_handle.get());
        qCInfo(lcEngine, "out123: no device among \"%s\": %s", m_drivers.c_str(), m_error.c_str());
        m_handle.reset();
        return false;
    }
    long props = 0;
    if (out123_getparam_int(m_handle.get(), OUT123_PROPFLAGS, &props) == 0)
        m_live = (props & OUT123_PROP_LIVE) != 0;
    m_open = true;
    // The dummy driver calls itself live but takes everything at once and
    // plays nothing: nothing is ever queued in it.
    if (driverName() == "dummy")
        m_live = false;
    return true;
}

std::string Out123Output::driverName() const
{
    char *driver = nullptr;
    if (!m_handle || out123_driver_info(m_handle.get(), &driver, nullptr) != 0 || !driver)
        return {};
    return driver;
}

bool Out123Output::start(long rate, int channels)
{
    if (!m_open)
        return false;
    if (m_started)
        stop();
    if (out123_start(m_handle.get(), rate, channels, MPG123_ENC_SIGNED_16) != 0) {
        m_error = out123_strerror(m_handle.get());
        qCInfo(lcEngine, "out123: cannot start %ld Hz, %d channels on %s: %s", rate, channels,
               driverName().c_str(), out123_strerror(m_handle.get()));
        return false;
    }
    m_started = true;
    m_rate = rate;
    m_frameBytes = 2 * channels;
    resetClock();
    return true;
}

size_t Out123Output::play(const int16_t *samples, size_t bytes)
{
    if (!m_started)
        return 0;
    const auto before = Clock::now();
    if (m_live && !m_clockRunning) {
        m_clockRunning = true;
        m_clockStart = before;
    }
    // out123 may convert in place (byte order, mute); the engine does not
    // read a chunk again once it has been played.
    const size_t n = out123_play(m_handle.get(), const_cast<int16_t *>(samples), bytes);
    if (n < bytes && out123_errcode(m_handle.get()) != OUT123_OK)
        qCDebug(lcEngine, "out123: play: %s", out123_strerror(m_handle.get()));
    const auto after = Clock::now();
    m_written += static_cast<long long>(n / m_frameBytes);
    if (m_live && after - before > kBlockedCall) {
        // The call waited for room, so the device is full now. The first
        // time that happens tells how much it holds.
        if (m_capacity == 0)
            m_capacity = m_written;
        m_anchored = true;
        m_anchorTime = after;
        m_anchorWritten = m_written;
    }
    return n;
}

long Out123Output::queuedFrames()
{
    if (!m_live || !m_clockRunning || m_rate <= 0)
        return 0;
    const auto now = Clock::now();
    long long queued = 0;
    if (m_anchored) {
        // Full at the anchor, playing in real time since.
        const std::chrono::duration<double> since = now - m_anchorTime;
        queued = m_capacity + (m_written - m_anchorWritten) -
                 static_cast<long long>(since.count() * m_rate);
    } else {
        // Never full yet: playing in real time from the first frame.
        const std::chrono::duration<double> since = now - m_clockStart;
        queued = m_written - static_cast<long long>(since.count() * m_rate);
    }
    return static_cast<long>(std::clamp<long long>(queued, 0, m_written));
}

void Out123Output::resetClock()
{
    m_written = 0;
    m_clockRunning = false;
    m_anchored = false;
}

void Out123Output::drop()
{
    if (m_started)
        out123_drop(m_handle.get());
    resetClock();
}

void Out123Output::pause()
{
    // out123_pause would close a live device, and a sound server takes a
    // while to start a new stream (seconds on a PulseAudio null sink), all of
    // it lost from the resumed sound. After drop() a live device has nothing
    // left to play and simply stays silent until the next play(), so it is
    // kept open. File drivers are paused as out123 means it.
    if (m_started && !m_live)
        out123_pause(m_handle.get());
    resetClock();
}

void Out123Output::drain()
{
    if (m_started)
        out123_drain(m_handle.get());
    resetClock();
}

void Out123Output::stop()
{
    if (m_started) {
        out123_drop(m_handle.get());
        out123_stop(m_handle.get());
    }
    m_started = false;
    resetClock();
}

void Out123Output::close()
{
    stop();
    if (m_handle) {
        out123_close(m_handle.get());
        m_handle.reset();
    }
    m_open = false;
}

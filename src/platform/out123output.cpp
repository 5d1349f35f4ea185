/*
 * Plays 16-bit sound through libout123 and estimates from the wall clock how much of it is still
 * to be heard. A handle is opened first, then a stream is started with a rate and channel count,
 * and only then does play() take samples. On a live device, play() counts the frames taken and
 * queuedFrames() sets them against the time since the clock started. Dropping, pausing, draining
 * and stopping all reset that count, so the next chunk starts the clock anew.
 */
#include "platform/out123output.h"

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
    m_handle.reset(out123_new());
    if (!m_handle)
        return false;
    out123_param_int(m_handle.get(), OUT123_FLAGS, OUT123_QUIET | OUT123_KEEP_PLAYING);
    // Zero or less leaves the buffer length to the library.
    if (m_bufferSeconds > 0)
        out123_param_float(m_handle.get(), OUT123_DEVICEBUFFER, m_bufferSeconds);
    if (out123_open(m_handle.get(), m_drivers.c_str(),
                    m_device.empty() ? nullptr : m_device.c_str()) != 0) {
        m_handle.reset();
        return false;
    }
    long props = 0;
    if (out123_getparam_int(m_handle.get(), OUT123_PROPFLAGS, &props) == 0)
        m_live = (props & OUT123_PROP_LIVE) != 0;
    m_open = true;
    return true;
}

std::string Out123Output::driverName() const
{
    // The text stays the library's own; the caller gets a copy that outlives the handle.
    char *driver = nullptr;
    if (!m_handle || out123_driver_info(m_handle.get(), &driver, nullptr) != 0 || !driver)
        return {};
    return driver;
}

bool Out123Output::start(long rate, int channels)
{
    if (!m_open)
        return false;
    // A running stream is ended first, and whatever it still had queued is discarded.
    if (m_started)
        stop();
    if (out123_start(m_handle.get(), rate, channels, MPG123_ENC_SIGNED_16) != 0)
        return false;
    m_started = true;
    m_rate = rate;
    // Two bytes for each channel's sample: 4 for stereo, so 4608 bytes count as 1152 frames.
    m_frameBytes = 2 * channels;
    resetClock();
    return true;
}

size_t Out123Output::play(const int16_t *samples, size_t bytes)
{
    if (!m_started)
        return 0;
    const auto now = Clock::now();
    if (m_live) {
        if (!m_clockRunning) {
            m_clockRunning = true;
            m_clockStart = now;
        } else if (queuedFrames() == 0) {
            // The device ran dry (we were late): it starts again from what
            // comes now, so the clock does too.
            m_clockStart = now - std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(double(m_written) / m_rate));
        }
    }
    // out123 may convert in place (byte order, mute); the engine does not
    // read a chunk again once it has been played.
    const size_t n = out123_play(m_handle.get(), const_cast<int16_t *>(samples), bytes);
    // Counts what the library took, not what was offered, so a short write does not inflate the
    // queue.
    m_written += static_cast<long long>(n / m_frameBytes);
    return n;
}

// Frames written less frames the clock says were heard, never below zero. At 44100 Hz with 22050
// written and 0.2 seconds gone, 8820 were heard and 13230 remain. Zero also means that no estimate
// exists: the device is not live, or nothing has been played since the last reset.
long Out123Output::queuedFrames()
{
    if (!m_live || !m_clockRunning || m_rate <= 0)
        return 0;
    const std::chrono::duration<double> elapsed = Clock::now() - m_clockStart;
    const long long heard = static_cast<long long>(elapsed.count() * m_rate);
    return heard >= m_written ? 0 : static_cast<long>(m_written - heard);
}

void Out123Output::resetClock()
{
    m_written = 0;
    m_clockRunning = false;
}

void Out123Output::drop()
{
    if (m_started)
        out123_drop(m_handle.get());
    resetClock();
}

void Out123Output::pause()
{
    if (m_started)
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
    // Dropping comes first so that stopping has no queued sound left to wait for.
    if (m_started) {
        out123_drop(m_handle.get());
        out123_stop(m_handle.get());
    }
    m_started = false;
    resetClock();
}

void Out123Output::close()
{
    // The stream must end while the handle still exists. With no handle this only resets the
    // state, so repeated calls and a close before the first open do nothing more.
    stop();
    if (m_handle) {
        out123_close(m_handle.get());
        m_handle.reset();
    }
    m_open = false;
}

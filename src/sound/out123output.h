#pragma once
// AudioOutput on libout123. For live devices (a sound server, a sound card)
// the frames still queued are estimated from the wall clock: the device plays
// in real time from the first frame it was given, so what has been heard is
// the elapsed time since then, never more than what was written. File drivers
// (wav, dummy) are not live: nothing is ever queued.
#include "engine/audiooutput.h"

#include <chrono>
#include <memory>
#include <string>

struct out123_struct;

class Out123Output : public AudioOutput
{
public:
    // drivers: a comma-separated list tried in order ("alsa"); device:
    // empty for the driver's default, or a file name for file drivers.
    // bufferSeconds: device buffer to ask for (drivers may ignore it).
    explicit Out123Output(std::string drivers = "alsa", std::string device = {},
                          double bufferSeconds = 0.2);
    ~Out123Output() override;

    void setBufferHint(double seconds) override { m_bufferSeconds = seconds; }
    bool open() override;
    bool isOpen() const override { return m_open; }
    bool start(long rate, int channels) override;
    size_t play(const int16_t *samples, size_t bytes) override;
    long queuedFrames() override;
    void drop() override;
    void pause() override;
    void drain() override;
    void stop() override;
    void close() override;
    std::string error() const override { return m_error; }

    // The driver that open() found, e.g. "pulse"; empty when closed.
    std::string driverName() const;

private:
    using Clock = std::chrono::steady_clock;
    struct Deleter
    {
        void operator()(out123_struct *h) const;
    };
    void resetClock();

    std::string m_drivers;
    std::string m_device;
    std::string m_error;
    double m_bufferSeconds = 0.2;
    std::unique_ptr<out123_struct, Deleter> m_handle;
    bool m_open = false;
    bool m_started = false;
    bool m_live = true;
    long m_rate = 0;
    int m_frameBytes = 4;
    // The most sound the device is asked to hold, in seconds.
    static constexpr double kLongestDeviceBuffer = 0.05;
    // A write that takes longer than this has waited for the device.
    static constexpr auto kBlockedCall = std::chrono::milliseconds(3);
    // Frames written since the clock was last reset, and when the first of
    // them was written.
    long long m_written = 0;
    bool m_clockRunning = false;
    Clock::time_point m_clockStart;
    // Frames the device holds when full (learnt at the first write that had
    // to wait), and the last moment it was known to be full.
    long long m_capacity = 0;
    bool m_anchored = false;
    Clock::time_point m_anchorTime;
    long long m_anchorWritten = 0;
};

#pragma once
// Recording what the private sound server's null sink plays, from its monitor
// source, and measuring it: for the tests that hear the real decoder. The
// server is the one scripts/with-pulse.sh starts; VEXA_PULSE_SINK names its
// sink. The recording is 16-bit stereo, at 44.1 kHz unless asked otherwise.
#include "common/childprocess.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <QByteArray>
#include <QString>
#include <vector>

// The null sink of the private server, or empty text when there is none.
inline QString pulseSink()
{
    const char *sink = std::getenv("VEXA_PULSE_SINK");
    return sink ? QString::fromLocal8Bit(sink) : QString();
}

// Peak and RMS of 16-bit samples.
struct Loudness
{
    int peak = 0;
    double rms = 0;
};

inline Loudness measure(const QByteArray &pcm)
{
    Loudness l;
    const auto *s = reinterpret_cast<const int16_t *>(pcm.constData());
    const qsizetype n = pcm.size() / 2;
    double sum = 0;
    for (qsizetype i = 0; i < n; ++i) {
        l.peak = std::max(l.peak, std::abs(int(s[i])));
        sum += double(s[i]) * s[i];
    }
    l.rms = n ? std::sqrt(sum / double(n)) : 0;
    return l;
}

// The frequency in Hz of a steady tone on the left channel of interleaved
// 16-bit stereo at rate, from its rising zero crossings over `seconds` from
// the first sample louder than `threshold`; 0 when there is no such stretch.
inline double toneFrequency(const QByteArray &pcm, int rate, double seconds, int threshold = 4000)
{
    const auto *s = reinterpret_cast<const int16_t *>(pcm.constData());
    const qsizetype frames = pcm.size() / 4;
    qsizetype start = 0;
    while (start < frames && std::abs(int(s[2 * start])) < threshold)
        ++start;
    const qsizetype end = start + qsizetype(seconds * rate);
    if (start >= frames || end > frames)
        return 0;
    int rising = 0;
    for (qsizetype i = start + 1; i < end; ++i)
        if (s[2 * (i - 1)] < 0 && s[2 * i] >= 0)
            ++rising;
    return rising / seconds;
}

// parec on the sink's monitor, for every test and benchmark that hears the
// sink. Besides the sound it keeps when each piece arrived and the loudness of
// each window of a fixed number of frames, stamped with the arrival of the
// piece that completed it, so that what was heard can be set beside the moment
// something was asked of the decoder. The server sends what its sink played
// in pieces of about `latencyMs` (0: as the server sends them to a recorder
// that asks for no latency, as parec does by default); a moment read from the
// arrival is late by the recorder's own delay (an upper bound).
class MonitorRecorder
{
public:
    static constexpr int kRate = 44100; // unless start() is given another
    using Clock = std::chrono::steady_clock;

    // A piece as it arrived: the frames recorded up to its end.
    struct Fragment
    {
        int64_t endFrame;
        Clock::time_point arrival;
    };
    // The loudness of `windowFrames` frames from firstFrame on, both channels.
    struct Window
    {
        int64_t firstFrame;
        double rms;
        Clock::time_point arrival;
    };

    MonitorRecorder() = default;
    // The reader thread writes to what is below: it ends first.
    ~MonitorRecorder() { m_process.terminate(); }
    MonitorRecorder(const MonitorRecorder &) = delete;
    MonitorRecorder &operator=(const MonitorRecorder &) = delete;

    bool start(const QString &sink, int latencyMs = 50, int windowFrames = 441, int rate = kRate)
    {
        m_windowFrames = std::max(1, windowFrames);
        m_rate = rate;
        m_process.setOutputHandler([this](const char *data, size_t size) { take(data, size); });
        std::vector<std::string> args{"--device=" + sink.toStdString() + ".monitor",
                                      "--format=s16le", "--rate=" + std::to_string(rate),
                                      "--channels=2", "--raw"};
        if (latencyMs > 0)
            args.push_back("--latency-msec=" + std::to_string(latencyMs));
        return m_process.start("parec", args);
    }
    bool running() const { return m_process.running(); }
    int rate() const { return m_rate; }
    int windowFrames() const { return m_windowFrames; }

    // How much has been recorded so far: anything means parec is connected.
    qsizetype bytes()
    {
        std::lock_guard lock(m_mutex);
        return m_pcm.size();
    }

    // Ends the recording and returns all of it.
    QByteArray stop()
    {
        m_process.terminate();
        std::lock_guard lock(m_mutex);
        return m_pcm;
    }

    // The windows and the pieces recorded so far, from the index given on.
    std::vector<Window> windows(size_t from = 0)
    {
        std::lock_guard lock(m_mutex);
        from = std::min(from, m_windows.size());
        return {m_windows.begin() + long(from), m_windows.end()};
    }
    size_t windowCount()
    {
        std::lock_guard lock(m_mutex);
        return m_windows.size();
    }
    std::vector<Fragment> fragments()
    {
        std::lock_guard lock(m_mutex);
        return m_fragments;
    }

    // The RMS of the windows that arrived between from and to; -1 when none
    // did.
    double rms(Clock::time_point from, Clock::time_point to)
    {
        std::lock_guard lock(m_mutex);
        double sum = 0;
        size_t n = 0;
        for (const Window &w : m_windows) {
            if (w.arrival < from || w.arrival > to)
                continue;
            sum += w.rms * w.rms;
            ++n;
        }
        return n ? std::sqrt(sum / double(n)) : -1.0;
    }
    // Seconds of sound recorded in windows louder than an RMS of threshold,
    // whenever they came.
    double loudSeconds(double threshold)
    {
        std::lock_guard lock(m_mutex);
        const auto loud = std::count_if(m_windows.begin(), m_windows.end(),
                                        [threshold](const Window &w) { return w.rms > threshold; });
        return double(loud) * m_windowFrames / m_rate;
    }

private:
    // Reader thread: one piece of parec's output.
    void take(const char *data, size_t size)
    {
        const Clock::time_point now = Clock::now();
        std::lock_guard lock(m_mutex);
        m_pcm.append(data, qsizetype(size));
        const qsizetype windowBytes = qsizetype(m_windowFrames) * 4;
        while (m_pcm.size() - m_windowed >= windowBytes) {
            const auto *s = reinterpret_cast<const int16_t *>(m_pcm.constData() + m_windowed);
            double sum = 0;
            for (int i = 0; i < m_windowFrames * 2; ++i)
                sum += double(s[i]) * s[i];
            m_windows.push_back({m_windowed / 4, std::sqrt(sum / double(m_windowFrames * 2)), now});
            m_windowed += windowBytes;
        }
        m_fragments.push_back({m_pcm.size() / 4, now});
    }

    ChildProcess m_process;
    int m_windowFrames = 441;
    int m_rate = kRate;
    std::mutex m_mutex;
    QByteArray m_pcm;
    qsizetype m_windowed = 0; // bytes of m_pcm counted in m_windows
    std::vector<Window> m_windows;
    std::vector<Fragment> m_fragments;
};

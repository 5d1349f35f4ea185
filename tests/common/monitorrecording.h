#pragma once
// Recording what the private sound server's null sink plays, from its monitor
// source, and measuring it: for the tests that hear the real decoder. The
// server is the one scripts/with-pulse.sh starts; VEXA_PULSE_SINK names its
// sink. The recording is 16-bit stereo at 44.1 kHz.
#include "common/childprocess.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <QByteArray>
#include <QString>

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

// parec on the sink's monitor. Start it before the decoder starts its
// threads: a sanitizer build cannot fork a multi-threaded process.
class MonitorRecorder
{
public:
    static constexpr int kRate = 44100;

    bool start(const QString &sink)
    {
        return m_process.start("parec", {"--device=" + sink.toStdString() + ".monitor",
                                         "--format=s16le", "--rate=" + std::to_string(kRate),
                                         "--channels=2", "--raw", "--latency-msec=50"});
    }

    // How much has been recorded so far: anything means parec is connected.
    qsizetype bytes() { return m_process.output().size(); }

    // Ends the recording and returns all of it.
    QByteArray stop()
    {
        m_process.terminate();
        return m_process.output();
    }

private:
    ChildProcess m_process;
};

#pragma once
// A sound output that takes every sample at once and hears it at once: the
// engine then decodes as fast as it can, with no device and no wall clock,
// which is what feeding it thousands of files a second needs.
#include "common/nulloutputbase.h"

#include <atomic>
#include <cstdint>

class NullOutput : public NullOutputBase
{
public:
    // Counts what the engine did with the output, for checks afterwards. The
    // worker thread writes; the caller reads once the engine has stopped.
    struct Tally
    {
        std::atomic<long long> bytes{0};
        std::atomic<int> starts{0};
        std::atomic<int> badFormats{0}; // start() with a rate or channels out of range
        std::atomic<int> ragged{0};     // play() with a partial frame
    };

    explicit NullOutput(Tally *tally = nullptr) : m_tally(tally) {}

    bool start(long rate, int channels) override
    {
        if (m_tally) {
            ++m_tally->starts;
            if (rate < 8000 || rate > 48000 || channels < 1 || channels > 2)
                ++m_tally->badFormats;
        }
        m_frameBytes = channels > 0 ? size_t(channels) * 2 : 0;
        return m_open && channels > 0;
    }
    size_t play(const int16_t *samples, size_t bytes) override
    {
        // Touch the first and last sample, so that a pointer past the
        // engine's buffer shows up under AddressSanitizer.
        if (bytes >= 2) {
            volatile int16_t sink = samples[0];
            sink = samples[bytes / 2 - 1];
            (void)sink;
        }
        if (m_tally) {
            m_tally->bytes += static_cast<long long>(bytes);
            if (m_frameBytes == 0 || bytes % m_frameBytes != 0)
                ++m_tally->ragged;
        }
        return bytes;
    }

private:
    Tally *m_tally;
    size_t m_frameBytes = 0;
};

#pragma once
// A sound output that takes every sample at once and hears it at once: the
// engine then decodes as fast as it can, with no device and no wall clock,
// which is what feeding it thousands of files a second needs.
#include "engine/audiooutput.h"

#include <atomic>
#include <cstdint>

class NullOutput : public AudioOutput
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

    bool open() override
    {
        m_open = true;
        return true;
    }
    bool isOpen() const override { return m_open; }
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
    long queuedFrames() override { return 0; }
    void drop() override {}
    void pause() override {}
    void drain() override {}
    void stop() override {}
    void close() override { m_open = false; }

private:
    Tally *m_tally;
    bool m_open = false;
    size_t m_frameBytes = 0;
};

#pragma once
// An output for tests and fuzz targets that does nothing of its own: it opens,
// starts in any format once open, takes all it is given and holds none of it.
// A double overrides only what it looks at or times.
#include "engine/audiooutput.h"

class NullOutputBase : public AudioOutput
{
public:
    bool open() override
    {
        m_open = true;
        return true;
    }
    bool isOpen() const override { return m_open; }
    bool start(long rate, int channels) override
    {
        (void)rate;
        (void)channels;
        return m_open;
    }
    size_t play(const int16_t *samples, size_t bytes) override
    {
        (void)samples;
        return bytes;
    }
    long queuedFrames() override { return 0; }
    void drop() override {}
    void pause() override {}
    void drain() override {}
    void stop() override {}
    void close() override { m_open = false; }

protected:
    bool m_open = false;
};

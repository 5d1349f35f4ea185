#pragma once
// The output the player uses: the sound server (PulseAudio, or PipeWire's
// pulse server) when one answers, else ALSA through libout123. open() makes
// the choice afresh each time, so a server that appears later is used from
// the next open().
#include "platform/out123output.h"
#include "platform/pulseoutput.h"

class SystemOutput : public AudioOutput
{
public:
    SystemOutput();

    void setWakeup(std::function<void()> wake) override { m_pulse.setWakeup(std::move(wake)); }
    bool wakes() const override { return m_current == &m_pulse; }
    void setBufferHint(double seconds) override { m_alsa.setBufferHint(seconds); }
    // Tries the sound server, then ALSA. Blocks while it connects.
    bool open() override;
    bool isOpen() const override { return m_current && m_current->isOpen(); }
    bool start(long rate, int channels) override;
    size_t play(const int16_t *samples, size_t bytes) override;
    long queuedFrames() override;
    size_t writableFrames() override { return m_current ? m_current->writableFrames() : 0; }
    void drop() override;
    void pause() override;
    void endOfStream() override;
    void drain() override;
    bool setGain(double first, double second) override;
    void stop() override;
    void close() override;
    bool lost() override;

private:
    PulseOutput m_pulse;
    Out123Output m_alsa;
    AudioOutput *m_current = nullptr;
};

#pragma once
// The output the player uses: the sound server (PulseAudio, or PipeWire's
// pulse server) when one answers, else ALSA through libout123. open() makes
// the choice afresh each time, so a server that appears later is used from
// the next open().
#include "platform/forwardingoutput.h"
#include "platform/out123output.h"
#include "platform/pulseoutput.h"

class SystemOutput : public ForwardingOutput
{
public:
    SystemOutput();

    void setWakeup(std::function<void()> wake) override { m_pulse.setWakeup(std::move(wake)); }
    bool wakes() const override { return m_current == &m_pulse; }
    void setBufferHint(double seconds) override { m_alsa.setBufferHint(seconds); }
    // Tries the sound server, then ALSA. Blocks while it connects.
    bool open() override;
    bool setGain(double first, double second) override;
    void close() override;

protected:
    AudioOutput *target() const override { return m_current; }

private:
    PulseOutput m_pulse;
    Out123Output m_alsa;
    AudioOutput *m_current = nullptr;
};

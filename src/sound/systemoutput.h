#pragma once
// The output the player uses: the sound server (PulseAudio, or PipeWire's
// pulse server) when one answers, else ALSA through libout123. open() makes
// the choice afresh each time, so a server that appears later is used from
// the next open().
#include "engine/forwardingoutput.h"
#include "sound/out123output.h"
#include "sound/pulseoutput.h"

#include <memory>

class SystemOutput : public ForwardingOutput
{
public:
    SystemOutput();

    void setWakeup(std::function<void()> wake) override { m_pulse.setWakeup(std::move(wake)); }
    bool wakes() const override { return m_current == &m_pulse; }
    void setBufferHint(double seconds) override { m_alsa.setBufferHint(seconds); }
    // Tries the sound server, then ALSA. Blocks while it connects.
    bool open() override;
    // Only the sound server: it is what went away.
    bool reopen() override;
    bool setGain(double first, double second, int rampMs) override;
    void close() override;
    // After an open() that found nothing, why neither answered.
    std::string error() const override;

protected:
    AudioOutput *target() const override { return m_current; }

private:
    PulseOutput m_pulse;
    Out123Output m_alsa;
    AudioOutput *m_current = nullptr;
    std::string m_error;
};

// A new SystemOutput: the factory to hand Mp3Engine when the sound output is
// linked in rather than loaded from the module (tests, benchmarks).
std::unique_ptr<AudioOutput> makeSystemOutput();

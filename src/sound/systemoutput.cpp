/*
 * Picks one of two member outputs on opening and keeps it in m_current, which target() hands to
 * the base class; null means none was chosen.
 */
#include "sound/systemoutput.h"

std::unique_ptr<AudioOutput> makeSystemOutput()
{
    return std::make_unique<SystemOutput>();
}

SystemOutput::SystemOutput() : m_alsa("alsa") {}

bool SystemOutput::open()
{
    // Nulls m_current, so the result below reflects this attempt alone.
    close();
    m_error.clear();
    if (m_pulse.open())
        m_current = &m_pulse;
    else if (m_alsa.open())
        m_current = &m_alsa;
    else
        m_error =
            "no sound server (" + m_pulse.error() + ") and no ALSA device (" + m_alsa.error() + ")";
    return m_current != nullptr;
}

bool SystemOutput::reopen()
{
    close();
    m_error.clear();
    if (m_pulse.open())
        m_current = &m_pulse;
    else
        m_error = "no sound server (" + m_pulse.error() + ")";
    return m_current != nullptr;
}

std::string SystemOutput::error() const
{
    return m_current ? m_current->error() : m_error;
}

bool SystemOutput::setGain(double first, double second, int rampMs)
{
    // Kept by the sound server's output for its next stream either way.
    const bool pulse = m_pulse.setGain(first, second, rampMs);
    // False while ALSA is current, even if m_pulse accepted the gain.
    return m_current == &m_pulse && pulse;
}

void SystemOutput::close()
{
    // Must precede the reset: target() still returns the current output here.
    ForwardingOutput::close();
    m_current = nullptr;
}

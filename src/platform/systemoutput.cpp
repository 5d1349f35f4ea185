#include "platform/systemoutput.h"

#include "platform/mp3engine.h"

// Here rather than beside the rest of the engine: a program that hands the
// engine outputs of its own (the player loads them from a module) then links
// neither this output nor libpulse and libout123.
Mp3Engine::Mp3Engine() : Mp3Engine([] { return std::make_unique<SystemOutput>(); }) {}

SystemOutput::SystemOutput() : m_alsa("alsa") {}

bool SystemOutput::open()
{
    close();
    if (m_pulse.open())
        m_current = &m_pulse;
    else if (m_alsa.open())
        m_current = &m_alsa;
    return m_current != nullptr;
}

bool SystemOutput::start(long rate, int channels)
{
    return m_current && m_current->start(rate, channels);
}

size_t SystemOutput::play(const int16_t *samples, size_t bytes)
{
    return m_current ? m_current->play(samples, bytes) : 0;
}

long SystemOutput::queuedFrames()
{
    return m_current ? m_current->queuedFrames() : 0;
}

void SystemOutput::drop()
{
    if (m_current)
        m_current->drop();
}

void SystemOutput::pause()
{
    if (m_current)
        m_current->pause();
}

void SystemOutput::endOfStream()
{
    if (m_current)
        m_current->endOfStream();
}

void SystemOutput::drain()
{
    if (m_current)
        m_current->drain();
}

bool SystemOutput::setGain(double first, double second)
{
    // Kept by the sound server's output for its next stream either way.
    const bool pulse = m_pulse.setGain(first, second);
    return m_current == &m_pulse && pulse;
}

void SystemOutput::stop()
{
    if (m_current)
        m_current->stop();
}

void SystemOutput::close()
{
    if (m_current)
        m_current->close();
    m_current = nullptr;
}

bool SystemOutput::lost()
{
    return m_current && m_current->lost();
}

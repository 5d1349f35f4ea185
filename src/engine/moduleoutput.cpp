/*
 * Settings go straight to the real output once it exists and into members before that; open()
 * triggers load(), which makes the output and replays them.
 */
#include "engine/moduleoutput.h"

#include "engine/enginelog.h"

#include <dlfcn.h>

ModuleOutput::ModuleOutput(std::string path) : m_path(std::move(path)) {}

ModuleOutput::~ModuleOutput() = default;

void ModuleOutput::setWakeup(std::function<void()> wake)
{
    if (m_real)
        m_real->setWakeup(std::move(wake));
    else
        m_wake = std::move(wake);
}

void ModuleOutput::setBufferHint(double seconds)
{
    if (m_real)
        m_real->setBufferHint(seconds);
    else
        m_bufferHint = seconds;
}

bool ModuleOutput::setGain(double first, double second, int rampMs)
{
    if (m_real)
        return m_real->setGain(first, second, rampMs);
    // As the system output does with no device open: kept for the streams
    // to come, and the worker scales the samples meanwhile.
    m_gain = Gain{first, second, rampMs};
    return false;
}

bool ModuleOutput::load()
{
    // Never closed: the output's code lives in the module.
    void *module = dlopen(m_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        // dlerror() clears the message it returns, so it is read once, right after the failure.
        m_loadError = std::string("cannot load the sound output module: ") + dlerror();
        qCInfo(lcEngine, "%s", m_loadError.c_str());
        return false;
    }
    using Maker = AudioOutput *(*)();
    auto make = reinterpret_cast<Maker>(dlsym(module, kMakerName));
    if (!make) {
        m_loadError = m_path + " has no " + kMakerName;
        qCInfo(lcEngine, "%s", m_loadError.c_str());
        return false;
    }
    m_real.reset(make());
    if (!m_real)
        return false;
    // Replayed before open() reaches the real output. Moving the callback out is fine: m_real,
    // once set, is never replaced.
    if (m_wake)
        m_real->setWakeup(std::move(m_wake));
    // Being optional, a hint of 0 still counts as given.
    if (m_bufferHint)
        m_real->setBufferHint(*m_bufferHint);
    if (m_gain)
        m_real->setGain(m_gain->first, m_gain->second, m_gain->rampMs);
    return true;
}

std::string ModuleOutput::error() const
{
    return m_real ? m_real->error() : m_loadError;
}

bool ModuleOutput::open()
{
    // load() runs only while m_real is null; when the loaded output fails to open, the next call
    // retries that same output.
    return (m_real || load()) && m_real->open();
}

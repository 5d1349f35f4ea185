#pragma once
// The system output (the sound server, else ALSA: SystemOutput) taken from a
// loadable module at the first open(), on the worker thread. The program
// itself then does not link libpulse and libout123: the loader maps libpulse
// and the libraries behind it (libsndfile and its codecs, a dozen in all)
// only once sound is wanted, not before the first window. Until the module
// is there, what the worker hands over (the wake-up, the buffer hint, the
// gain) is kept and given to the real output when it is made. A module that
// cannot be loaded is an output that cannot be opened: open() fails, and is
// tried again at the next open().
#include "engine/forwardingoutput.h"

#include <optional>
#include <string>
#include <utility>

class ModuleOutput : public ForwardingOutput
{
public:
    // The name of the function the module exports: it returns a new output
    // that the caller owns (extern "C" AudioOutput *vexa_make_system_output()).
    static constexpr const char *kMakerName = "vexa_make_system_output";

    // path: the module's file; never unloaded once loaded.
    explicit ModuleOutput(std::string path);
    ~ModuleOutput() override;

    void setWakeup(std::function<void()> wake) override;
    bool wakes() const override { return m_real && m_real->wakes(); }
    void setBufferHint(double seconds) override;
    bool open() override;
    bool setGain(double first, double second, int rampMs) override;
    // Why the module could not be loaded, else the module's output's own.
    std::string error() const override;

    // The module's output, once open() has loaded it; for tests.
    AudioOutput *loaded() const { return m_real.get(); }

protected:
    AudioOutput *target() const override { return m_real.get(); }

private:
    bool load();

    std::string m_path;
    std::string m_loadError;
    std::unique_ptr<AudioOutput> m_real;
    std::function<void()> m_wake;
    std::optional<double> m_bufferHint;
    struct Gain
    {
        double first;
        double second;
        int rampMs;
    };
    std::optional<Gain> m_gain;
};

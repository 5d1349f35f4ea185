#include "engine/gainramp.h"

#include <algorithm>
#include <cmath>

namespace {

// A sample times a gain, rounded half away from zero exactly as std::lround
// rounds it, but without a call into libm for every sample. Truncation and
// the remainder are exact for anything an int16_t times a gain of 0..1 gives.
inline int16_t scaled(int16_t sample, double gain)
{
    const double x = sample * gain;
    const auto whole = static_cast<int32_t>(x);
    const double rest = x - whole;
    return static_cast<int16_t>(whole + int32_t(rest >= 0.5) - int32_t(rest <= -0.5));
}

} // namespace

double GainRamp::gainForVolume(int32_t volume)
{
    const double x = std::clamp(volume, 0, 100) / 100.0;
    return x * x * x;
}

void GainRamp::setVolume(int32_t first, int32_t second)
{
    m_target[0] = gainForVolume(first);
    m_target[1] = gainForVolume(second);
}

void GainRamp::setGain(double first, double second)
{
    m_target[0] = std::clamp(first, 0.0, 1.0);
    m_target[1] = std::clamp(second, 0.0, 1.0);
}

void GainRamp::silence()
{
    m_gain[0] = 0.0;
    m_gain[1] = 0.0;
}

double GainRamp::stepSize(long rate) const
{
    return 1.0 / std::max(1.0, m_rampMs * rate / 1000.0);
}

void GainRamp::advance(size_t frames, long rate)
{
    const double step = stepSize(rate) * double(frames);
    for (int g = 0; g < 2; ++g) {
        if (std::abs(m_target[g] - m_gain[g]) <= step)
            m_gain[g] = m_target[g];
        else
            m_gain[g] += m_target[g] > m_gain[g] ? step : -step;
    }
}

size_t GainRamp::framesToTarget(long rate) const
{
    const double distance =
        std::max(std::abs(m_target[0] - m_gain[0]), std::abs(m_target[1] - m_gain[1]));
    return size_t(std::ceil(distance / stepSize(rate)));
}

void GainRamp::settle()
{
    m_gain[0] = m_target[0];
    m_gain[1] = m_target[1];
}

void GainRamp::apply(int16_t *samples, size_t frames, int channels, long rate)
{
    if (m_gain[0] == 1.0 && m_gain[1] == 1.0 && m_target[0] == 1.0 && m_target[1] == 1.0)
        return;
    // Linear steps, one per frame, from the gain to its target over the ramp.
    const double step = stepSize(rate);
    size_t frame = 0;
    for (; frame < frames && (m_gain[0] != m_target[0] || m_gain[1] != m_target[1]); ++frame) {
        for (int g = 0; g < 2; ++g) {
            if (m_gain[g] == m_target[g])
                continue;
            if (std::abs(m_target[g] - m_gain[g]) <= step)
                m_gain[g] = m_target[g];
            else
                m_gain[g] += m_target[g] > m_gain[g] ? step : -step;
        }
        for (int channel = 0; channel < channels; ++channel) {
            int16_t &sample = samples[frame * channels + channel];
            sample = scaled(sample, m_gain[channel]);
        }
    }
    // The rest at a steady gain. Gains lie between 0 and 1, so a scaled
    // sample always fits.
    int16_t *s = samples + frame * channels;
    int16_t *const end = samples + frames * channels;
    if (channels == 1) {
        for (const double g = m_gain[0]; s != end; ++s)
            *s = scaled(*s, g);
    } else {
        for (const double g0 = m_gain[0], g1 = m_gain[1]; s != end; s += 2) {
            s[0] = scaled(s[0], g0);
            s[1] = scaled(s[1], g1);
        }
    }
}

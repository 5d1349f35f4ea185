/*
 * Scales 16-bit samples by a gain for each of two channels, moving it in small steps towards the
 * target that setVolume stores. The gains outlast a call to apply, so a ramp runs on across
 * buffers; settle ends it at once.
 */
#include "platform/gainramp.h"

#include <algorithm>
#include <cmath>

double GainRamp::gainForVolume(int32_t volume)
{
    // Volume 50 gives 0.5 cubed, a gain of 0.125.
    const double x = std::clamp(volume, 0, 100) / 100.0;
    return x * x * x;
}

void GainRamp::setVolume(int32_t first, int32_t second)
{
    m_target[0] = gainForVolume(first);
    m_target[1] = gainForVolume(second);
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
    const double stepSize = 1.0 / std::max(1.0, m_rampMs * rate / 1000.0);
    // If the ramp is 480 frames long, a change from 1.0 to 0.5 takes about 240.
    for (size_t frame = 0; frame < frames; ++frame) {
        for (int g = 0; g < 2; ++g) {
            if (m_gain[g] == m_target[g])
                continue;
            // Landing exactly on the target lets the equality tests above work.
            if (std::abs(m_target[g] - m_gain[g]) <= stepSize)
                m_gain[g] = m_target[g];
            else
                m_gain[g] += m_target[g] > m_gain[g] ? stepSize : -stepSize;
        }
        for (int channel = 0; channel < channels; ++channel) {
            int16_t &sample = samples[frame * channels + channel];
            const long scaled = std::lround(sample * m_gain[channel]);
            sample = static_cast<int16_t>(std::clamp<long>(scaled, INT16_MIN, INT16_MAX));
        }
    }
}

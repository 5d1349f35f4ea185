#pragma once
// The volume, applied to decoded samples: a gain per channel that moves to a
// new value over a short ramp, so that a jump of the slider never clicks. At
// full volume the samples pass unchanged, bit for bit.
//
// Used by one thread (the engine's worker).
#include <cstddef>
#include <cstdint>

class GainRamp
{
public:
    // The gain for a volume of 0 (silent) to 100 (unchanged), clamped: a
    // cubic curve, so that equal steps of the slider sound like equal steps
    // in loudness (50 is about -18 dB).
    static double gainForVolume(int32_t volume);

    // New volumes to ramp to; a mono track follows the first.
    void setVolume(int32_t first, int32_t second);
    // New gains (0 to 1) to ramp to, as gainForVolume gives them.
    void setGain(double first, double second);
    // The ramp's length in milliseconds (0: jump at once).
    void setRampMs(int milliseconds) { m_rampMs = milliseconds; }
    // Jumps to the target gain, for when nothing is sounding to ramp from.
    void settle();
    // Starts from silence: the next samples rise to the target over the ramp
    // (at once with a ramp of 0), for sound that begins after silence.
    void silence();
    // Moves the gain as apply() would over frames frames, without samples.
    void advance(size_t frames, long rate);
    // Frames until the gain reaches its target at rate Hz (0 when it has).
    size_t framesToTarget(long rate) const;
    int rampMs() const { return m_rampMs; }
    // Applies the gain to frames interleaved frames of channels channels at
    // rate Hz, in place.
    void apply(int16_t *samples, size_t frames, int channels, long rate);

private:
    double stepSize(long rate) const;

    double m_gain[2] = {1.0, 1.0};
    double m_target[2] = {1.0, 1.0};
    int m_rampMs = 5;
};

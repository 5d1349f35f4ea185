// The gain at a steady volume scales every sample as the reference does: the
// product rounded half away from zero (std::lround), ties included (volume 50
// is a gain of exactly 1/8, so every fourth sample lands on a half), for every
// 16-bit value, mono and stereo with a different gain on each channel.
#include "engine/gainramp.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace {

struct Volumes
{
    int32_t first;
    int32_t second;
};

class GainSteady : public ::testing::TestWithParam<Volumes>
{
};

// Every 16-bit value once in each channel.
std::vector<int16_t> everyValue(int channels)
{
    std::vector<int16_t> samples;
    for (int v = INT16_MIN; v <= INT16_MAX; ++v)
        for (int c = 0; c < channels; ++c)
            samples.push_back(static_cast<int16_t>(v));
    return samples;
}

int16_t reference(int16_t sample, int32_t volume)
{
    return static_cast<int16_t>(std::lround(sample * GainRamp::gainForVolume(volume)));
}

TEST_P(GainSteady, EverySampleAsLroundScalesIt)
{
    const Volumes volumes = GetParam();
    for (const int channels : {1, 2}) {
        GainRamp gain;
        gain.setVolume(volumes.first, volumes.second);
        gain.settle();
        std::vector<int16_t> samples = everyValue(channels);
        const std::vector<int16_t> original = samples;
        gain.apply(samples.data(), samples.size() / size_t(channels), channels, 44100);
        size_t wrong = 0;
        for (size_t i = 0; i < samples.size(); ++i) {
            // A mono track follows the first volume.
            const int32_t volume = channels == 2 && i % 2 ? volumes.second : volumes.first;
            if (samples[i] != reference(original[i], volume) && ++wrong <= 5)
                ADD_FAILURE() << channels << " channel(s), sample " << original[i] << " at volume "
                              << volume << ": " << samples[i] << ", expected "
                              << reference(original[i], volume);
        }
        EXPECT_EQ(wrong, 0u) << channels << " channel(s)";
    }
}

INSTANTIATE_TEST_SUITE_P(Volumes, GainSteady,
                         ::testing::Values(Volumes{100, 100}, Volumes{0, 0}, Volumes{50, 50},
                                           Volumes{1, 99}, Volumes{60, 35}, Volumes{99, 50}));

} // namespace

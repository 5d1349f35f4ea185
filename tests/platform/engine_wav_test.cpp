// The engine's real output path (libout123) into its wav file driver: the
// samples that reach the driver are the decoded samples, bit for bit, at full
// volume, also when playing starts from a seek.
#include "platform/engine_fakeoutput.h"
#include "platform/engine_reference.h"
#include "platform/mp3engine.h"
#include "platform/out123output.h"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <QTemporaryDir>

using namespace std::chrono_literals;

namespace {

std::string fixture(const char *name)
{
    return std::string(VEXA_FIXTURES_DIR) + "/" + name;
}

// The samples of a 16-bit PCM WAV file's data chunk.
std::vector<int16_t> wavSamples(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> d{std::istreambuf_iterator<char>(in), {}};
    if (d.size() < 12 || std::memcmp(d.data(), "RIFF", 4) != 0)
        return {};
    size_t at = 12;
    while (at + 8 <= d.size()) {
        uint32_t size = 0;
        std::memcpy(&size, d.data() + at + 4, 4);
        if (std::memcmp(d.data() + at, "data", 4) == 0) {
            const size_t n = std::min<size_t>(size, d.size() - at - 8) / 2;
            std::vector<int16_t> s(n);
            std::memcpy(s.data(), d.data() + at + 8, n * 2);
            return s;
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

struct WavCase
{
    const char *file;
    int32_t seekSec; // while stopped, before play
};

class EngineWav : public ::testing::TestWithParam<WavCase>
{
};

TEST_P(EngineWav, DriverGetsTheDecodedSamplesUnchanged)
{
    const WavCase c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string wav = dir.path().toStdString() + "/out.wav";
    {
        Mp3Engine engine([wav] { return std::make_unique<Out123Output>("wav", wav); });
        ASSERT_EQ(engine.vbmp3_init(), 1);
        Vbmp3TrackInfo info;
        ASSERT_EQ(engine.vbmp3_open(fixture(c.file).c_str(), &info), 1);
        if (c.seekSec)
            engine.vbmp3_seek(c.seekSec);
        ASSERT_EQ(engine.vbmp3_play(), 1);
        // A file driver does not keep time: the track ends as fast as it decodes.
        ASSERT_TRUE(waitUntil([&] { return engine.vbmp3_getState(nullptr) == Vbmp3Stopped; }));
        engine.vbmp3_free();
    }
    const ReferenceDecode ref = referenceDecode(fixture(c.file));
    const std::vector<int16_t> want(ref.pcm.begin() + long(c.seekSec) * ref.rate * ref.channels,
                                    ref.pcm.end());
    const std::vector<int16_t> got = wavSamples(wav);
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
}

INSTANTIATE_TEST_SUITE_P(Files, EngineWav,
                         ::testing::Values(WavCase{"cbr.mp3", 0}, WavCase{"vbr_noxing.mp3", 0},
                                           WavCase{"mono.mp3", 0}, WavCase{"r48000.mp3", 0},
                                           WavCase{"vbr_noxing.mp3", 3}, WavCase{"long.mp3", 47}));

} // namespace

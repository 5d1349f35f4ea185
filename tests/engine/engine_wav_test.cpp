// The engine's real output path (libout123) into its wav file driver, for a
// table of encodings and file layouts: at full volume the samples that reach
// the driver are, bit for bit and to the last sample, what
// `mpg123 --no-frankenstein -w` writes for the same file (damaged files
// included: the sound ends where that decoder ends it); after a seek they are what a fresh
// libmpg123 handle decodes from the same sample on. The length the engine reports is the length of
// that sound.
#include "common/childprocess.h"
#include "common/fakeoutput.h"
#include "engine/engine_reference.h"
#include "engine/mp3engine.h"
#include "sound/out123output.h"

#include <cctype>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <QTemporaryDir>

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

// Where two sample sequences first differ, and in how many samples, for a
// failure message that shows the kind of fault (a shift, a few rounding
// steps, a missing tail).
std::string difference(const std::vector<int16_t> &got, const std::vector<int16_t> &want)
{
    size_t first = 0, count = 0;
    const size_t n = std::min(got.size(), want.size());
    for (size_t i = 0; i < n; ++i) {
        if (got[i] != want[i]) {
            if (count++ == 0)
                first = i;
        }
    }
    return std::to_string(got.size()) + " samples, want " + std::to_string(want.size()) + "; " +
           std::to_string(count) + " differ, the first at " + std::to_string(first);
}

struct Played
{
    Vbmp3TrackInfo info;
    std::vector<int16_t> pcm;
};

// Opens file in an engine that plays into a wav file, seeks to seekSec while
// stopped (when not 0), plays to the end and returns what the driver got.
Played playIntoWav(const std::string &file, int32_t seekSec, const std::string &wav)
{
    Played p;
    Mp3Engine engine([wav] { return std::make_unique<Out123Output>("wav", wav); });
    EXPECT_EQ(engine.vbmp3_init(), 1);
    // No ramp: the sound starts at once rather than rising from silence.
    const Vbmp3Option noRamp{{20, 10, 0, 0}};
    EXPECT_EQ(engine.vbmp3_setVbmp3Option(&noRamp), 1);
    EXPECT_EQ(engine.vbmp3_open(file.c_str(), &p.info), 1);
    if (seekSec)
        engine.vbmp3_seek(seekSec);
    EXPECT_EQ(engine.vbmp3_play(), 1);
    // A file driver does not keep time: the track ends as fast as it decodes.
    EXPECT_TRUE(waitUntil([&] { return engine.vbmp3_getState(nullptr) == Vbmp3Stopped; }));
    engine.vbmp3_free();
    p.pcm = wavSamples(wav);
    return p;
}

struct WavCase
{
    const char *file;
    const char *what;
};

void PrintTo(const WavCase &c, std::ostream *os)
{
    *os << c.file << " (" << c.what << ")";
}

class EngineWav : public ::testing::TestWithParam<WavCase>
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    std::string temp(const char *name) const { return m_dir.path().toStdString() + "/" + name; }

    QTemporaryDir m_dir;
};

TEST_P(EngineWav, SoundIsTheReferenceDecodeFromTheStartAndAfterASeek)
{
    const std::string file = fixture(GetParam().file);
    const std::string refWav = temp("mpg123.wav");
    ChildProcess mpg123;
    ASSERT_TRUE(mpg123.start("mpg123", {"-q", "--no-frankenstein", "-w", refWav, file}));
    ASSERT_EQ(mpg123.waitForExit(std::chrono::minutes(5)), 0);
    const std::vector<int16_t> want = wavSamples(refWav);
    ASSERT_FALSE(want.empty());

    const Played whole = playIntoWav(file, 0, temp("whole.wav"));
    const long rate = whole.info.int1;
    const int channels = whole.info.int2;
    ASSERT_GT(rate, 0);
    ASSERT_GT(channels, 0);
    EXPECT_TRUE(whole.pcm == want) << difference(whole.pcm, want);
    EXPECT_EQ(whole.info.lengthSec, int64_t(want.size()) / channels / rate)
        << "the length must be that of the sound";

    const int32_t seekSec = (whole.info.lengthSec + 1) / 2;
    ASSERT_GT(seekSec, 0) << "the file is too short to seek into";
    const Played tail = playIntoWav(file, seekSec, temp("tail.wav"));
    const ReferenceDecode ref = referenceDecode(file, int64_t(seekSec) * rate);
    ASSERT_FALSE(ref.pcm.empty());
    EXPECT_TRUE(tail.pcm == ref.pcm)
        << "from " << seekSec << " s: " << difference(tail.pcm, ref.pcm);
}

INSTANTIATE_TEST_SUITE_P(
    Files, EngineWav,
    ::testing::Values(
        WavCase{"cbr.mp3", "CBR 128 kbit/s, Info frame, ID3v1 and ID3v2"},
        WavCase{"vbr.mp3", "VBR with a Xing frame"},
        WavCase{"vbr_noxing.mp3", "VBR without a Xing frame"}, WavCase{"abr.mp3", "ABR 96 kbit/s"},
        WavCase{"mono.mp3", "mono"}, WavCase{"r48000.mp3", "48 kHz"},
        WavCase{"r22050.mp3", "22.05 kHz, MPEG-2: two frames of delay"},
        WavCase{"r8000.mp3", "8 kHz, MPEG-2.5"},
        WavCase{"freeformat.mp3", "free format 400 kbit/s"}, WavCase{"layer2.mp2", "layer II"},
        WavCase{"id3v1.mp3", "ID3v1 only"}, WavCase{"id3v2_large.mp3", "128 KiB of ID3v2 padding"},
        WavCase{"ape.mp3", "APEv2 tag at the end"},
        WavCase{"junk.mp3", "text before the first frame and after the last"},
        WavCase{"cut_mid_frame.mp3", "cut in the middle of a frame"}, WavCase{"long.mp3", "65 s"},
        WavCase{"damaged_tail.mp3", "4.5 s of sound, then 1 MB of random bytes"},
        WavCase{"mixed_format.mp3", "mono 44.1 kHz, then stereo 48 kHz"}),
    [](const auto &p) {
        // cut_mid_frame.mp3 -> CutMidFrame
        std::string name;
        bool upper = true;
        for (const char *c = p.param.file; *c && *c != '.'; ++c) {
            if (*c == '_') {
                upper = true;
                continue;
            }
            name += upper ? char(std::toupper(static_cast<unsigned char>(*c))) : *c;
            upper = false;
        }
        return name;
    });

} // namespace

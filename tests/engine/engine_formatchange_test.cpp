// A track's sound keeps the rate and channels it started with. A frame that
// claims another format is damage (random bytes after a cut) or another file
// stuck on: the sound ends before it, as a truncated file's does, and the
// output is started once, never rebuilt for a new format. What reaches the
// output is the sound of the first part, sample for sample, and the length
// is that part's.
#include "common/nulloutputbase.h"
#include "engine/mp3engine.h"
#include "engine_reference.h"

#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace {

std::string fixture(const char *name)
{
    return std::string(VEXA_FIXTURES_DIR) + "/" + name;
}

struct OutputRun
{
    long rate = 0;
    int channels = 0;
    std::vector<int16_t> samples;
};

// Takes everything at once and keeps it, one run per start().
struct Recorded
{
    std::mutex m;
    std::vector<OutputRun> runs;
};

class RecordingOutput : public NullOutputBase
{
public:
    explicit RecordingOutput(std::shared_ptr<Recorded> r) : m_r(std::move(r)) {}
    bool start(long rate, int channels) override
    {
        std::lock_guard lk(m_r->m);
        m_r->runs.push_back({rate, channels, {}});
        return true;
    }
    size_t play(const int16_t *samples, size_t bytes) override
    {
        std::lock_guard lk(m_r->m);
        auto &s = m_r->runs.back().samples;
        s.insert(s.end(), samples, samples + bytes / sizeof(int16_t));
        return bytes;
    }

private:
    std::shared_ptr<Recorded> m_r;
};

struct FormatCase
{
    const char *file;
    // The file whose straight decode the sound must be.
    const char *soundOf;
    long rate;
    int channels;
    int32_t lengthSec;
};

TEST(EngineFormatChange, TheSoundEndsAtAFrameOfAnotherFormatInOneRun)
{
    for (const FormatCase &c : {
             // mono.mp3 (2.5 s), then r48000.mp3.
             FormatCase{"mixed_format.mp3", "mono.mp3", 44100, 1, 2},
             // 4.47 s of a stereo tone, then random bytes, where one
             // sequence after another looks like a frame of some other
             // format.
             FormatCase{"damaged_tail.mp3", "damaged_tail.mp3", 44100, 2, 4},
         }) {
        SCOPED_TRACE(c.file);
        const ReferenceDecode want = referenceDecode(fixture(c.soundOf));
        ASSERT_EQ(want.rate, c.rate);
        ASSERT_EQ(want.channels, c.channels);
        ASSERT_FALSE(want.pcm.empty());

        auto recorded = std::make_shared<Recorded>();
        Mp3Engine engine([recorded] { return std::make_unique<RecordingOutput>(recorded); });
        ASSERT_EQ(engine.vbmp3_init(), 1);
        // No ramp: the run starts at once rather than rising from silence.
        const Vbmp3Option noRamp{{20, 10, 0, 0}};
        ASSERT_EQ(engine.vbmp3_setVbmp3Option(&noRamp), 1);
        Vbmp3TrackInfo info;
        ASSERT_EQ(engine.vbmp3_open(fixture(c.file).c_str(), &info), 1);
        EXPECT_EQ(info.lengthSec, c.lengthSec) << "the length of the first part's sound";
        EXPECT_EQ(info.int1, c.rate);
        EXPECT_EQ(info.int2, c.channels);
        ASSERT_EQ(engine.vbmp3_play(), 1);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (engine.vbmp3_getState(nullptr) != Vbmp3Stopped &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(engine.vbmp3_getState(nullptr), Vbmp3Stopped);
        engine.vbmp3_free();

        std::lock_guard lk(recorded->m);
        ASSERT_EQ(recorded->runs.size(), 1u) << "the output was started again";
        const OutputRun &run = recorded->runs[0];
        EXPECT_EQ(run.rate, c.rate);
        EXPECT_EQ(run.channels, c.channels);
        EXPECT_EQ(run.samples.size(), want.pcm.size());
        EXPECT_TRUE(run.samples == want.pcm);
    }
}

} // namespace

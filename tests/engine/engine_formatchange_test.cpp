// A file whose format changes part-way (a mono 44.1 kHz track followed by a
// stereo 48 kHz one) must reach the output as two runs, each in its own
// format and whole: the last samples of the first run belong to the first
// format, not to the second.
#include "common/nulloutputbase.h"
#include "engine/mp3engine.h"
#include "engine_reference.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <mutex>
#include <QTemporaryDir>
#include <thread>

namespace {

std::string fixture(const char *name)
{
    return std::string(VEXA_FIXTURES_DIR) + "/" + name;
}

std::vector<char> readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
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

TEST(EngineFormatChange, EachRunReachesTheOutputWholeInItsOwnFormat)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string mixed = dir.path().toStdString() + "/mixed.mp3";
    {
        std::vector<char> data = readAll(fixture("mono.mp3"));
        const std::vector<char> more = readAll(fixture("r48000.mp3"));
        data.insert(data.end(), more.begin(), more.end());
        std::ofstream(mixed, std::ios::binary).write(data.data(), std::streamsize(data.size()));
    }
    const ReferenceDecode mono = referenceDecode(fixture("mono.mp3"));
    ASSERT_EQ(mono.channels, 1);
    ASSERT_FALSE(mono.pcm.empty());

    auto recorded = std::make_shared<Recorded>();
    Mp3Engine engine([recorded] { return std::make_unique<RecordingOutput>(recorded); });
    ASSERT_EQ(engine.vbmp3_init(), 1);
    // No ramp: the first run starts at once rather than rising from silence.
    const Vbmp3Option noRamp{{20, 10, 0, 0}};
    ASSERT_EQ(engine.vbmp3_setVbmp3Option(&noRamp), 1);
    Vbmp3TrackInfo info;
    ASSERT_EQ(engine.vbmp3_open(mixed.c_str(), &info), 1);
    ASSERT_EQ(engine.vbmp3_play(), 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (engine.vbmp3_getState(nullptr) != Vbmp3Stopped &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(engine.vbmp3_getState(nullptr), Vbmp3Stopped);
    engine.vbmp3_free();

    std::lock_guard lk(recorded->m);
    // Runs that got no sound at all (a start right before the change) do
    // not count.
    std::vector<const OutputRun *> runs;
    for (const OutputRun &r : recorded->runs)
        if (!r.samples.empty())
            runs.push_back(&r);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0]->rate, 44100);
    EXPECT_EQ(runs[0]->channels, 1);
    EXPECT_EQ(runs[1]->rate, 48000);
    EXPECT_EQ(runs[1]->channels, 2);
    // The first run is the first track's sound, sample for sample.
    EXPECT_EQ(runs[0]->samples.size(), mono.pcm.size());
    EXPECT_TRUE(runs[0]->samples == mono.pcm);
    EXPECT_EQ(runs[1]->samples.size() % 2, 0u);
}

} // namespace

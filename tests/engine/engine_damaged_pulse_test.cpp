// Damaged files through the real engine and its real output, heard at the
// null sink's monitor of the private sound server (scripts/with-pulse.sh,
// scripts/with-pipewire.sh). Random bytes hold a sequence that looks like a
// frame header every few kilobytes, most of them of another rate, channel
// count or layer, and each one decodes to noise: the track must end where
// its good sound ends, as a file cut short does, with nothing of the damage
// at full scale.
#include "common/monitorrecording.h"
#include "engine/mp3engine.h"
#include "sound/systemoutput.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

std::string fixture(const char *name)
{
    return std::string(VEXA_FIXTURES_DIR) + "/" + name;
}

bool waitUntil(const std::function<bool()> &ready, Clock::duration limit)
{
    const auto end = Clock::now() + limit;
    while (!ready()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The fixtures' tone is at -6 dBFS: a peak of 16425 and an RMS of about
// 11600. The frame that a cut shares with the random bytes after it decodes
// to a little more (17649 in damaged_tail.mp3, as mpg123 decodes it too).
constexpr double kToneRms = 8000;
constexpr int kFullScale = 29000; // -1 dBFS
constexpr int64_t kMpegFrame = 1152;

// Where the samples at full scale lie in the recording (either channel):
// the first and the last frame holding one, and how many there are.
struct FullScale
{
    int64_t first = -1;
    int64_t last = -1;
    int64_t samples = 0;
};

FullScale fullScale(const QByteArray &pcm)
{
    FullScale f;
    const auto *s = reinterpret_cast<const int16_t *>(pcm.constData());
    const qsizetype n = pcm.size() / 2;
    for (qsizetype i = 0; i < n; ++i) {
        if (std::abs(int(s[i])) < kFullScale)
            continue;
        if (f.first < 0)
            f.first = i / 2;
        f.last = i / 2;
        ++f.samples;
    }
    return f;
}

class EngineDamagedPulse : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (pulseSink().isEmpty())
            GTEST_SKIP() << "needs the null sink of scripts/with-pulse.sh";
        ASSERT_TRUE(m_recorder.start(pulseSink(), 50));
        ASSERT_TRUE(waitUntil([&] { return m_recorder.bytes() > 0; }, 10s))
            << "parec records nothing";
        ASSERT_EQ(m_engine.vbmp3_init(), 1);
    }

    int32_t position()
    {
        int32_t sec = -1;
        m_engine.vbmp3_getState(&sec);
        return sec;
    }
    bool stopped() { return m_engine.vbmp3_getState(nullptr) == Vbmp3Stopped; }

    // Lets the recording catch up with what the sink played (its latency and
    // parec's), then ends it.
    QByteArray recording()
    {
        std::this_thread::sleep_for(500ms);
        return m_recorder.stop();
    }

    MonitorRecorder m_recorder;
    Mp3Engine m_engine{makeSystemOutput};
};

TEST_F(EngineDamagedPulse, RandomBytesAfterTheSoundEndTheTrackWithoutABurst)
{
    // 180,000 bytes of a 320 kbit/s tone, then 1,020,000 random bytes:
    // `mpg123 --no-frankenstein -w` makes 4.47 s of it (197,039 samples),
    // peak 17649.
    Vbmp3TrackInfo info;
    ASSERT_EQ(m_engine.vbmp3_open(fixture("damaged_tail.mp3").c_str(), &info), 1);
    EXPECT_EQ(info.lengthSec, 4) << "the length of the sound, not of the file";
    ASSERT_EQ(m_engine.vbmp3_play(), 1);
    const auto started = Clock::now();
    int32_t furthest = 0;
    // The sound lasts 4.5 s; the server's buffer and a busy machine add a
    // little. The damage used to play on for minutes.
    EXPECT_TRUE(waitUntil(
        [&] {
            furthest = std::max(furthest, position());
            return stopped();
        },
        15s))
        << "still playing after 15 s, at " << position() << " s";
    const double took = std::chrono::duration<double>(Clock::now() - started).count();
    EXPECT_EQ(furthest, 4) << "the position heard before the end";
    m_engine.vbmp3_stop();

    const QByteArray pcm = recording();
    // The tone for its 4.47 s (less the ramp in and out), no more: noise
    // from the damage is as loud as the tone or louder.
    const double loud = m_recorder.loudSeconds(kToneRms);
    EXPECT_GT(loud, 4.2) << "the good sound was not heard whole";
    EXPECT_LT(loud, 4.6) << "more loud sound than the file holds";
    const FullScale f = fullScale(pcm);
    std::printf("the tone heard for %.2f s, peak %d, the track ended %.2f s after the play\n", loud,
                measure(pcm).peak, took);
    EXPECT_EQ(f.samples, 0) << "full scale from " << double(f.first) / MonitorRecorder::kRate
                            << " s to " << double(f.last) / MonitorRecorder::kRate
                            << " s of the recording; the track ended after " << took << " s";
}

TEST_F(EngineDamagedPulse, AFileOverwrittenWhilePlayingEndsSoonAfter)
{
    // A copy written over the file that plays, in place: the decoder reads
    // random bytes from where its reader's buffer ends.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.path().toStdString() + "/playing.mp3";
    std::filesystem::copy_file(fixture("tone30.mp3"), path);
    const auto size = std::filesystem::file_size(path);

    Vbmp3TrackInfo info;
    ASSERT_EQ(m_engine.vbmp3_open(path.c_str(), &info), 1);
    ASSERT_EQ(info.lengthSec, 30);
    ASSERT_EQ(m_engine.vbmp3_play(), 1);
    ASSERT_TRUE(waitUntil([&] { return position() >= 1; }, 10s)) << "never played 1 s";

    std::mt19937 random(1);
    std::vector<unsigned char> bytes(size);
    for (unsigned char &b : bytes)
        b = static_cast<unsigned char>(random());
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    ::close(fd);
    const int32_t overwrittenAt = position();

    // The reader holds 64 KiB (1.6 s of the tone) and the output some 2.5 s
    // more: what was read before the overwrite plays, then the track ends.
    EXPECT_TRUE(waitUntil([&] { return stopped(); }, 15s))
        << "still playing 15 s after the overwrite, at " << position() << " s";
    m_engine.vbmp3_stop();

    const QByteArray pcm = recording();
    const double loud = m_recorder.loudSeconds(kToneRms);
    std::printf("overwritten at %d s; the tone heard for %.2f s, peak %d\n", overwrittenAt, loud,
                measure(pcm).peak);
    EXPECT_LT(loud, overwrittenAt + 6.0) << "loud sound long after the overwrite";
    // The one frame that the overwrite cut holds old bytes and random ones,
    // and may decode to anything (mpg123 decodes it alike); nothing after it
    // is played.
    const FullScale f = fullScale(pcm);
    if (f.samples > 0) {
        EXPECT_LE(f.last - f.first, kMpegFrame)
            << "full scale from " << double(f.first) / MonitorRecorder::kRate << " s to "
            << double(f.last) / MonitorRecorder::kRate << " s of the recording";
    }
}

} // namespace

// The track decoder on its own: seeks land on the sample asked for and never
// beyond the length, also in files of different formats stitched together,
// whose sound is the first file's.
#include "engine/trackdecoder.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <QTemporaryDir>

namespace {

std::string fixture(const char *name)
{
    return std::string(VEXA_FIXTURES_DIR) + "/" + name;
}

std::string joined(const QTemporaryDir &dir, std::initializer_list<const char *> names)
{
    const std::string path = dir.path().toStdString() + "/joined.mp3";
    std::ofstream out(path, std::ios::binary);
    for (const char *name : names) {
        std::ifstream in(fixture(name), std::ios::binary);
        out << in.rdbuf();
    }
    return path;
}

// Samples per channel from where the decoder stands to the end.
int64_t framesToEnd(TrackDecoder &track)
{
    int64_t frames = 0;
    for (;;) {
        const TrackDecoder::Chunk chunk = track.read();
        if (chunk.end)
            return frames;
        frames += int64_t(chunk.frames);
    }
}

TEST(TrackDecoder, SeeksLandOnTheSampleAndTheRestIsTheLengthLeft)
{
    for (const char *name : {"cbr.mp3", "vbr_noxing.mp3", "r22050.mp3", "cut_mid_frame.mp3"}) {
        SCOPED_TRACE(name);
        TrackDecoder track;
        ASSERT_TRUE(track.open(fixture(name), 10));
        const int64_t length = track.lengthSamples();
        EXPECT_EQ(framesToEnd(track), length) << "from the open";
        for (const int64_t at : {length / 3, int64_t(1), int64_t(0), length}) {
            EXPECT_EQ(track.seek(at), at);
            EXPECT_EQ(framesToEnd(track), length - at) << "from " << at;
        }
        EXPECT_EQ(track.seek(length + 100000), length);
        EXPECT_EQ(track.seek(-5), 0);
    }
}

TEST(TrackDecoder, SeeksInAStitchedStreamStayWithinTheLength)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TrackDecoder track;
    ASSERT_TRUE(track.open(joined(dir, {"mono.mp3", "r22050.mp3", "cbr.mp3"}), 10));
    const int64_t length = track.lengthSamples();
    ASSERT_GT(length, 0);
    for (int64_t at = 0; at <= length; at += length / 16) {
        const int64_t landed = track.seek(at);
        EXPECT_GE(landed, 0) << "seek to " << at;
        EXPECT_LE(landed, length) << "seek to " << at;
    }
}

} // namespace

// The track decoder on its own: seeks land on the sample asked for and never
// beyond the length, also in files of different formats stitched together,
// whose sound is the first file's; junk between frames is stepped over only
// when short.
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

// Frames from where the decoder stands to the end.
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

TEST(TrackDecoder, SeeksLandOnTheFrameAndTheRestIsTheLengthLeft)
{
    for (const char *name : {"cbr.mp3", "vbr_noxing.mp3", "r22050.mp3", "cut_mid_frame.mp3"}) {
        SCOPED_TRACE(name);
        TrackDecoder track;
        ASSERT_TRUE(track.open(fixture(name), 10));
        const int64_t length = track.lengthFrames();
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
    const int64_t length = track.lengthFrames();
    ASSERT_GT(length, 0);
    for (int64_t at = 0; at <= length; at += length / 16) {
        const int64_t landed = track.seek(at);
        EXPECT_GE(landed, 0) << "seek to " << at;
        EXPECT_LE(landed, length) << "seek to " << at;
    }
}

TEST(TrackDecoder, JunkBetweenFramesIsSteppedOverOnlyWhenShort)
{
    // 3 s of tone with bytes that hold no frame header put between two of
    // its frames halfway: a few are stepped over; a long run of them (which
    // the decoder would step over to find the first frame) ends the sound
    // there, as mpg123 decodes such files. Where in between the sound ends
    // depends on the bytes around the junk: the decoder may take a run of
    // the frames' own data for a header of another format.
    std::ifstream in(fixture("cbr.mp3"), std::ios::binary);
    const std::vector<char> mp3{std::istreambuf_iterator<char>(in), {}};
    TrackDecoder whole;
    ASSERT_TRUE(whole.open(fixture("cbr.mp3"), 10));
    // The first frame after the middle of the file.
    size_t at = mp3.size() / 2;
    while (at + 1 < mp3.size() &&
           !(uint8_t(mp3[at]) == 0xFF && (uint8_t(mp3[at + 1]) & 0xE0) == 0xE0))
        ++at;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case
    {
        size_t junk;
        bool wholeSound;
    };
    for (const Case c : {Case{100, true}, Case{20000, false}}) {
        SCOPED_TRACE(std::to_string(c.junk) + " bytes of junk");
        std::vector<char> bytes = mp3;
        bytes.insert(bytes.begin() + long(at), c.junk, 'j');
        const std::string path = dir.path().toStdString() + "/junk.mp3";
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(bytes.data(), std::streamsize(bytes.size()));
        TrackDecoder track;
        ASSERT_TRUE(track.open(path, 10));
        const int64_t length = track.lengthFrames();
        EXPECT_EQ(framesToEnd(track), length) << "the sound is as long as the length";
        if (c.wholeSound) {
            EXPECT_EQ(length, whole.lengthFrames());
        } else {
            EXPECT_GT(length, whole.lengthFrames() * 4 / 10);
            EXPECT_LT(length, whole.lengthFrames() * 6 / 10);
        }
    }
}

} // namespace

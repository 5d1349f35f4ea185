// The decoder engine against a clocked fake output: what is heard, when, and
// how the transport calls move it. Everything heard is compared with a
// straight libmpg123 decode of the same file.
#include "common/fakeoutput.h"
#include "engine/engine_reference.h"
#include "engine/mp3engine.h"

#include <cmath>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <random>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// VEXA_FIXTURES_DIR must be a string literal that the build defines, without a slash at its end,
// since one is added here.
std::string fixture(const char *name)
{
    return std::string(VEXA_FIXTURES_DIR) + "/" + name;
}

// A file that cannot be opened gives an empty vector and no error, so a missing fixture shows only
// in what the caller does with the bytes.
std::vector<char> readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces a file that is already there. The stream is flushed and closed when the function
// returns, so the engine may open the path straight after the call.
void writeAll(const std::string &path, const std::vector<char> &data)
{
    std::ofstream out(path, std::ios::binary);
    out.write(data.data(), std::streamsize(data.size()));
}

// The standard fixes the output of mt19937 for a given seed, so a test gets the same bytes on each
// run and a failure can be repeated.
std::vector<char> randomBytes(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::vector<char> v(n);
    for (auto &c : v)
        c = static_cast<char>(gen() & 0xFF);
    return v;
}

// In whole seconds. The -1 put in first stays if the engine writes nothing, so that such a call
// cannot pass for the position 0.
int32_t position(Vbmp3 &e)
{
    int32_t p = -1;
    e.vbmp3_getState(&p);
    return p;
}

// Relies on the engine taking a null pointer where the position is not wanted.
int32_t state(Vbmp3 &e)
{
    return e.vbmp3_getState(nullptr);
}

// Joins one engine to one fake output whose clock stands still until a test calls advance, so a
// test decides how much is heard and can compare it sample by sample. The engine's worker runs in
// its own thread meanwhile: what the worker does has to be awaited with waitUntil, while what a
// call itself answers can be checked at once.
class EngineTest : public ::testing::Test
{
protected:
    // Declared before the engine, which is therefore destroyed first. The factory below also holds
    // its own shared pointer, so the state lives as long as any output the engine may still make
    // from it.
    std::shared_ptr<FakeOutputState> out = std::make_shared<FakeOutputState>();
    Mp3Engine engine{[s = out] { return std::make_unique<FakeOutput>(s); }};

    // Without a ramp (the third value 0) a run starts and ends at once, so
    // that what is heard is the decode exactly at every edge; the tests of
    // the ramps set one.
    void SetUp() override
    {
        ASSERT_EQ(engine.vbmp3_init(), 1);
        setRampMs(0);
    }

    void setRampMs(int32_t ms)
    {
        // Only the third value varies here. The other three are ones that the engine accepts, as
        // the option table further down shows, and a refused record would leave the ramp as it
        // was.
        const Vbmp3Option option{{20, 10, ms, 0}};
        ASSERT_EQ(engine.vbmp3_setVbmp3Option(&option), 1);
    }

    void openFile(const std::string &path)
    {
        // A failed ASSERT returns from this helper only, and the calling test runs on. The same
        // holds for hear and setRampMs.
        Vbmp3TrackInfo info;
        ASSERT_TRUE(vbFlag(engine.vbmp3_open(path.c_str(), &info))) << path;
    }

    // Lets the clock play exactly frames frames, as fast as the engine fills
    // the output.
    void hear(long frames)
    {
        // Each step waits until the output holds all of it, so the clock never runs past the sound
        // queued and the frames heard are the frames asked for. A call for 2500 frames goes in
        // steps of 1024, 1024 and 452. The output must be able to hold 1024 frames, or the wait
        // cannot succeed.
        while (frames > 0) {
            const long step = std::min(frames, 1024L);
            ASSERT_TRUE(waitUntil([&] { return out->queuedFrames() >= step; }))
                << "output starved with " << frames << " frames to go";
            out->advance(step);
            frames -= step;
        }
    }

    // Lets the clock run until the engine reports the track over.
    bool playToEnd()
    {
        // The clock is moved inside the condition, so each poll plays up to 2048 frames and then
        // asks for the state. The 65 seconds of long.mp3 are 2,866,500 frames and need at least
        // 1400 polls, hence the long limit. The result is false when the track is not over by
        // then.
        return waitUntil(
            [&] {
                out->advance(2048);
                return state(engine) == Vbmp3Stopped;
            },
            60s);
    }

    // Frames heard since heardAt, as interleaved samples.
    std::vector<int16_t> heardSince(size_t frameIndex, size_t frames)
    {
        const auto all = out->heardCopy();
        // Indexes are in frames but the record is in samples: stereo frame 100 begins at sample
        // 200. The channel count is the output's present one, so this holds only while the format
        // has stayed the same since the first frame heard.
        const int ch = out->with([](FakeOutputState &s) { return s.channels; });
        // Both ends are cut to what has been heard. Too little sound then gives a shorter vector,
        // which fails the comparison, instead of a read past the end.
        const size_t from = std::min(all.size(), frameIndex * ch);
        const size_t to = std::min(all.size(), (frameIndex + frames) * ch);
        return {all.begin() + long(from), all.begin() + long(to)};
    }
};

// The counterpart of heardSince for the reference: the same frames, cut to the decode's length in
// the same way, so the two results can be compared directly.
std::vector<int16_t> slice(const ReferenceDecode &r, int64_t fromFrame, int64_t frames)
{
    const auto from = std::min<size_t>(r.pcm.size(), size_t(fromFrame) * r.channels);
    const auto to = std::min<size_t>(r.pcm.size(), size_t(fromFrame + frames) * r.channels);
    return {r.pcm.begin() + long(from), r.pcm.begin() + long(to)};
}

// --- opening ---------------------------------------------------------------

struct OpenCase
{
    const char *file;
    // Whole seconds, with the fraction dropped.
    int32_t lengthSec;
    int32_t rate;
    int32_t channels;
};

class EngineOpen : public EngineTest, public ::testing::WithParamInterface<OpenCase>
{
};

TEST_P(EngineOpen, FillsExactLengthAndFormat)
{
    const OpenCase c = GetParam();
    Vbmp3TrackInfo info;
    ASSERT_EQ(engine.vbmp3_open(fixture(c.file).c_str(), &info), 1);
    const ReferenceDecode ref = referenceDecode(fixture(c.file), 0, true);
    EXPECT_EQ(info.lengthSec, c.lengthSec);
    // Checks the table's number against the reference as well. The integer division drops the last
    // part of a second, which is the rounding that the engine has to use too.
    EXPECT_EQ(info.lengthSec, ref.lengthFrames / ref.rate);
    EXPECT_EQ(info.int1, c.rate);
    EXPECT_EQ(info.int2, c.channels);
    EXPECT_GT(info.int3, 0);
    // Opening does not start anything: the track lies at its beginning until play is called.
    EXPECT_EQ(state(engine), Vbmp3Stopped);
    EXPECT_EQ(position(engine), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, EngineOpen,
    ::testing::Values(OpenCase{"cbr.mp3", 3, 44100, 2}, OpenCase{"vbr.mp3", 7, 44100, 2},
                      // No Xing header: only a scan knows the length.
                      OpenCase{"vbr_noxing.mp3", 7, 44100, 2}, OpenCase{"long.mp3", 65, 44100, 2},
                      OpenCase{"mono.mp3", 2, 44100, 1}, OpenCase{"r22050.mp3", 2, 22050, 2},
                      OpenCase{"r48000.mp3", 2, 48000, 2}));

TEST_F(EngineTest, OpenReadsTheTags)
{
    // Where a tag names no encoding of its own (ID3v1) or ISO-8859-1 (as
    // Japanese taggers mark their code page 932), its bytes come as they are,
    // for the player to read; declared Unicode (lame writes UTF-16) comes as
    // UTF-8.
    constexpr uint32_t kAllOwn =
        Vbmp3MoreTags::TitleBytes | Vbmp3MoreTags::ArtistBytes | Vbmp3MoreTags::AlbumBytes;
    // ownBytes has one bit for each text that is handed over undecoded, so 0 means that all the
    // texts are UTF-8. In the last case the album literal is split after \xe4 because d and c are
    // hex digits and would be read as part of the escape.
    const struct
    {
        const char *file;
        const char *title, *artist, *album;
        int32_t trackNumber;
        uint32_t ownBytes;
    } cases[] = {
        {"cbr.mp3", "Tone 440", "Vexa Tests", "Test Tones", 3, 0},      // ID3v2, TRCK "3/12"
        {"id3v1.mp3", "Tone v1", "Vexa Tests", "Tones v1", 7, kAllOwn}, // ID3v1.1
        {"vbr.mp3", "", "", "", 0, 0},                                  // no tags
        // 日本語のタイトル and 宇多田ヒカル in code page 932; the album is
        // UTF-16, of characters U+0093 U+00FA U+0096 U+007B U+008C U+00EA.
        {"cp932_id3v2.mp3", "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x5e\x83\x43\x83\x67\x83\x8b",
         "\x89\x46\x91\xbd\x93\x63\x83\x71\x83\x4a\x83\x8b",
         "\xc2\x93\xc3\xba\xc2\x96\x7b\xc2\x8c\xc3\xaa", 0,
         Vbmp3MoreTags::TitleBytes | Vbmp3MoreTags::ArtistBytes},
        {"cp932_id3v1.mp3", "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x5e\x83\x43\x83\x67\x83\x8b",
         "\x89\x46\x91\xbd\x93\x63\x83\x71\x83\x4a\x83\x8b",
         "M\xe4"
         "dchen",
         0, kAllOwn},
    };
    // All files go through one engine without a close between them. The untagged vbr.mp3 comes
    // after two tagged files, so its empty texts also show that an open clears what the previous
    // one left.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        Vbmp3TrackInfo info;
        ASSERT_EQ(engine.vbmp3_open(fixture(c.file).c_str(), &info), 1);
        EXPECT_STREQ(info.text1, c.title);
        EXPECT_STREQ(info.text2, c.artist);
        Vbmp3MoreTags more;
        engine.albumAndTrackNumber(&more);
        EXPECT_STREQ(more.album, c.album);
        EXPECT_EQ(more.trackNumber, c.trackNumber);
        EXPECT_EQ(more.ownBytes, c.ownBytes);
    }
    // A failed open leaves none.
    ASSERT_EQ(engine.vbmp3_open(fixture("wav_named.mp3").c_str(), nullptr), 0);
    // The last file opened with success had an album, so an empty one here means that the failed
    // open cleared it.
    Vbmp3MoreTags more;
    engine.albumAndTrackNumber(&more);
    EXPECT_STREQ(more.album, "");
    EXPECT_EQ(more.trackNumber, 0);
}

TEST_F(EngineTest, ALongTagOfItsOwnBytesIsCutBetweenCharacters)
{
    // A title of 65 double-byte characters in a frame marked ISO-8859-1: the
    // record holds 127 bytes, which would end inside the 64th; it gets 63
    // whole ones.
    const auto withTitle = [&](const std::string &title) {
        // The leading zero byte is the frame's encoding mark, ISO-8859-1. With the title's 130
        // bytes the body is 131 bytes long.
        const std::string body = std::string(1, '\0') + title;
        std::string frame = "TIT2";
        for (int shift : {24, 16, 8, 0})
            frame += char(body.size() >> shift & 0xFF);
        // Two zero flag bytes stand between the size and the body. The size written above counts
        // the body only, not the ten bytes of the frame's header.
        frame += std::string(2, '\0') + body;
        // The zero bytes of the header are added separately, because a string made from a literal
        // ends at its first zero.
        std::string tag = "ID3\x03";
        tag += std::string(2, '\0');
        // The tag's size has seven bits in each byte, unlike the frame's size with eight. The
        // frame here is 10 + 131 = 141 bytes, written as 0, 0, 1, 13, since 128 + 13 is 141.
        for (int shift : {21, 14, 7, 0})
            tag += char(frame.size() >> shift & 0x7F);
        std::vector<char> file(tag.begin(), tag.end());
        file.insert(file.end(), frame.begin(), frame.end());
        // vbr.mp3 has no tags of its own, so the title read back can come only from the tag built
        // here.
        const std::vector<char> sound = readAll(fixture("vbr.mp3"));
        file.insert(file.end(), sound.begin(), sound.end());
        return file;
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("long.mp3").toStdString();
    std::string title;
    for (int i = 0; i < 65; ++i)
        title += "\x93\xfa"; // 日
    writeAll(path, withTitle(title));
    Vbmp3TrackInfo info;
    ASSERT_EQ(engine.vbmp3_open(path.c_str(), &info), 1);
    // 126 bytes are the 63 whole characters. A cut at 127 would leave the first byte of the 64th
    // at the end.
    EXPECT_EQ(std::string(info.text1), title.substr(0, 126));
    Vbmp3MoreTags more;
    engine.albumAndTrackNumber(&more);
    EXPECT_EQ(more.ownBytes, Vbmp3MoreTags::TitleBytes);
}

// --- whole files, sample by sample -------------------------------------------

class EnginePlaysWhole : public EngineTest, public ::testing::WithParamInterface<const char *>
{
};

// Compares length and content at once: a frame missing, repeated or added at either end fails as
// surely as a wrong sample. This needs the ramp of 0 from SetUp and the full volume that an engine
// starts with.
TEST_P(EnginePlaysWhole, HearsExactlyTheDecodedSound)
{
    const std::string path = fixture(GetParam());
    openFile(path);
    ASSERT_EQ(engine.vbmp3_play(), 1);
    ASSERT_TRUE(playToEnd());
    const ReferenceDecode ref = referenceDecode(path);
    ASSERT_FALSE(ref.pcm.empty());
    EXPECT_TRUE(out->heardCopy() == ref.pcm)
        << out->heardFrames() << " frames heard of " << ref.pcm.size() / ref.channels;
    // Reaching the end rewinds the track, as a stop does.
    EXPECT_EQ(position(engine), 0);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EnginePlaysWhole,
                         ::testing::Values("cbr.mp3", "vbr.mp3", "vbr_noxing.mp3", "mono.mp3",
                                           "r22050.mp3", "r48000.mp3"));

// --- position, pause, stop, end ----------------------------------------------

TEST_F(EngineTest, PositionIsWhatHasBeenHeardNotWhatWasWritten)
{
    openFile(fixture("long.mp3"));
    ASSERT_EQ(engine.vbmp3_play(), 1);
    // 2.95 s heard; the output holds about 0.09 s more, past the 3 s mark.
    hear(44100 * 295 / 100);
    // 130,095 frames have been heard and at least 4000 more are queued, so the engine has written
    // up to frame 134,095 or beyond. The 3 s mark is at 132,300, so a position taken from what was
    // written would be 3 here.
    ASSERT_TRUE(waitUntil([&] { return out->queuedFrames() >= 4000; }));
    ASSERT_TRUE(waitUntil([&] { return position(engine) == 2; }));
    // Leaves the worker time to publish a new position, so that one which runs ahead of the sound
    // would be seen by the check that follows.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(position(engine), 2);
    // Brings the sound heard to frame 134,505, past the 3 s mark.
    hear(44100 / 10);
    EXPECT_TRUE(waitUntil([&] { return position(engine) == 3; }));
    EXPECT_EQ(state(engine), Vbmp3Playing);
}

// An output that is quiet while paused keeps its stream over the pause; one
// that is not (a sound server's stream) has it ended, and the resume starts a
// new one. Either way the sound goes on at the frame of the pause.
class EnginePauses : public EngineTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(EnginePauses, PauseSilencesAndResumeGoesOnAtTheSameFrame)
{
    const bool keeps = GetParam();
    // Set before play, so that the worker finds the chosen behaviour when it comes to pause the
    // output.
    out->with([&](auto &s) { return s.keepsStreamWhenPaused = keeps; });
    const std::string path = fixture("long.mp3");
    openFile(path);
    ASSERT_EQ(engine.vbmp3_play(), 1);
    hear(44100 + 123);
    engine.vbmp3_pause();
    EXPECT_EQ(state(engine), Vbmp3Paused);
    // The state changes with the call, but the output is paused by the worker a little later. The
    // checks of the queue below make sense only after that.
    ASSERT_TRUE(waitUntil([&] { return out->with([](auto &s) { return s.paused; }); }));
    // The worker publishes the place of the pause just after pausing the output.
    EXPECT_TRUE(waitUntil([&] { return position(engine) == 1; })) << position(engine);
    EXPECT_EQ(out->queuedFrames(), 0) << "what was queued must be dropped at once";
    EXPECT_TRUE(waitUntil([&] { return out->with([](auto &s) { return s.started; }) == keeps; }))
        << "the stream kept over the pause: " << !keeps;
    // The clock now runs for a second against the paused output. Neither the sound heard nor the
    // position may move.
    const size_t atPause = out->heardFrames();
    out->advance(44100);
    EXPECT_EQ(out->heardFrames(), atPause);
    EXPECT_EQ(position(engine), 1);
    EXPECT_EQ(state(engine), Vbmp3Paused);

    engine.vbmp3_restart();
    EXPECT_EQ(state(engine), Vbmp3Playing);
    hear(44100);
    const ReferenceDecode ref = referenceDecode(path);
    // The frames heard before and after the pause must join without a seam: 44,223 and 44,100 make
    // 88,323 frames from the start. The sound dropped at the pause therefore has to be given to
    // the output again on the resume, neither lost nor played twice.
    EXPECT_TRUE(out->heardCopy() == slice(ref, 0, 2 * 44100 + 123));
    // A stream kept over the pause was started once. One that was ended needs a second start for
    // the resume.
    EXPECT_EQ(out->with([](auto &s) { return s.starts; }), keeps ? 1 : 2);
}

INSTANTIATE_TEST_SUITE_P(Outputs, EnginePauses, ::testing::Bool(), [](const auto &param) {
    return std::string(param.param ? "StreamKeptOverThePause" : "StreamEndedForThePause");
});

TEST_F(EngineTest, ResumeWhenTheStreamCannotBeMadeAgainEndsTheTrack)
{
    // The sound server went away during a pause that had ended the stream.
    out->with([](auto &s) { return s.keepsStreamWhenPaused = false; });
    openFile(fixture("long.mp3"));
    ASSERT_EQ(engine.vbmp3_play(), 1);
    hear(44100);
    engine.vbmp3_pause();
    // The stream has to be gone before the device is taken away; only then does the resume depend
    // on starting a new one.
    ASSERT_TRUE(waitUntil([&] { return !out->with([](auto &s) { return s.started; }); }));
    out->with([](auto &s) { return s.available = false; });
    engine.vbmp3_restart();
    // vbmp3_restart is not checked for a result here; the failure shows as a track that has ended
    // and been rewound, once the worker has tried.
    EXPECT_TRUE(waitUntil([&] { return state(engine) == Vbmp3Stopped; })) << state(engine);
    EXPECT_EQ(position(engine), 0);
    // A later play finds the device back.
    out->with([](auto &s) { return s.available = true; });
    ASSERT_EQ(engine.vbmp3_play(), 1);
    hear(1024);
    EXPECT_EQ(state(engine), Vbmp3Playing);
}

TEST_F(EngineTest, StopRewindsToTheStart)
{
    const std::string path = fixture("long.mp3");
    openFile(path);
    ASSERT_EQ(engine.vbmp3_play(), 1);
    hear(3 * 44100 / 2);
    engine.vbmp3_stop();
    EXPECT_EQ(state(engine), Vbmp3Stopped);
    EXPECT_EQ(position(engine), 0);
    // Stop answers at once, while the worker drops the queue later. Without this wait, the next
    // hear could play what is left of the first run, and the comparison with the start of the
    // track would fail.
    ASSERT_TRUE(waitUntil([&] { return out->queuedFrames() == 0; }));
    const size_t before = out->heardFrames();

    ASSERT_EQ(engine.vbmp3_play(), 1);
    hear(44100 / 2);
    const ReferenceDecode ref = referenceDecode(path);
    EXPECT_TRUE(heardSince(before, 44100 / 2) == slice(ref, 0, 44100 / 2));
}

TEST_F(EngineTest, StateStaysPlayingUntilTheLastSoundHasBeenHeard)
{
    const std::string path = fixture("cbr.mp3");
    const ReferenceDecode ref = referenceDecode(path, 0, true);
    openFile(path);
    ASSERT_EQ(engine.vbmp3_play(), 1);
    // Let the engine decode everything while the clock holds back the last
    // 2000 frames.
    const long total = long(ref.lengthFrames);
    // Leaves 4096 frames unheard, which the output must be able to hold, because the wait that
    // follows needs the whole track written while the clock stands still.
    hear(total - 4096);
    ASSERT_TRUE(waitUntil([&] { return out->with([](auto &s) { return s.written; }) == total; }));
    out->advance(4096 - 2000);
    // All is decoded and 2000 frames are still to be heard. The pause gives an engine that ends
    // the track at the last write, not at the last sound, the time to show it.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(state(engine), Vbmp3Playing);
    EXPECT_LE(position(engine), 3);
    out->advance(2000);
    EXPECT_TRUE(waitUntil([&] { return state(engine) == Vbmp3Stopped; }));
    EXPECT_EQ(position(engine), 0);

    // The next play starts again from the beginning.
    const size_t before = out->heardFrames();
    ASSERT_EQ(engine.vbmp3_play(), 1);
    hear(1000);
    // The index taken before the second play separates the two runs, since the record of what was
    // heard goes on growing over both.
    EXPECT_TRUE(heardSince(before, 1000) == slice(referenceDecode(path), 0, 1000));
}

// --- seeking ------------------------------------------------------------------

enum class SeekFrom
{
    Playing,
    Paused,
    Stopped
};
struct SeekCase
{
    const char *name;
    // What the engine is doing when the seek comes. It decides whether the new place shows at once
    // or only with the next play.
    SeekFrom from;
    // In seconds. At 44,100 Hz the target 40 is frame 1,764,000.
    int32_t target;
};

class EngineSeek : public EngineTest, public ::testing::WithParamInterface<SeekCase>
{
};

TEST_P(EngineSeek, LandsOnTheExactFrame)
{
    const SeekCase c = GetParam();
    const std::string path = fixture("long.mp3");
    openFile(path);
    if (c.from != SeekFrom::Stopped) {
        ASSERT_EQ(engine.vbmp3_play(), 1);
        hear(44100);
    }
    if (c.from == SeekFrom::Paused) {
        engine.vbmp3_pause();
        ASSERT_TRUE(waitUntil([&] { return out->with([](auto &s) { return s.paused; }); }));
    }
    // Both numbers are taken before the seek: the count of drops to see when the worker has
    // carried it out, the frames heard to know where the new sound begins in the record.
    const int drops = out->with([](auto &s) { return s.drops; });
    const size_t before = out->heardFrames();
    engine.vbmp3_seek(c.target);
    switch (c.from) {
    case SeekFrom::Playing:
        EXPECT_EQ(position(engine), c.target);
        EXPECT_EQ(state(engine), Vbmp3Playing);
        // The position already names the target while the output may still hold sound from the old
        // place. Only after the drop is the next frame heard one from the target.
        ASSERT_TRUE(waitUntil([&] { return out->with([](auto &s) { return s.drops; }) > drops; }));
        break;
    case SeekFrom::Paused:
        // The new place is reported during the pause, without a resume. No drop needs to be
        // awaited here, as the pause has already emptied the output.
        EXPECT_EQ(position(engine), c.target);
        EXPECT_EQ(state(engine), Vbmp3Paused);
        engine.vbmp3_restart();
        break;
    case SeekFrom::Stopped:
        // With the track stopped the seek only sets where the next play begins. Until then the
        // position stays 0.
        EXPECT_EQ(position(engine), 0);
        EXPECT_EQ(state(engine), Vbmp3Stopped);
        ASSERT_EQ(engine.vbmp3_play(), 1);
        EXPECT_EQ(position(engine), c.target);
        break;
    }
    hear(44100 / 2);
    const ReferenceDecode ref = referenceDecode(path);
    EXPECT_TRUE(heardSince(before, 44100 / 2) == slice(ref, int64_t(c.target) * 44100, 44100 / 2));
    // Half a second has been heard from the target on, so the whole second reported is still the
    // target itself.
    EXPECT_TRUE(waitUntil([&] { return position(engine) == c.target; }));
}

INSTANTIATE_TEST_SUITE_P(States, EngineSeek,
                         ::testing::Values(SeekCase{"PlayingForward", SeekFrom::Playing, 40},
                                           SeekCase{"PlayingBack", SeekFrom::Playing, 0},
                                           SeekCase{"Paused", SeekFrom::Paused, 20},
                                           SeekCase{"Stopped", SeekFrom::Stopped, 30}),
                         [](const auto &p) { return std::string(p.param.name); });

TEST_F(EngineTest, SeekBeyondTheEndIsClampedToTheLength)
{
    openFile(fixture("long.mp3"));
    ASSERT_EQ(engine.vbmp3_play(), 1);
    hear(1000);
    const int drops = out->with([](auto &s) { return s.drops; });
    engine.vbmp3_seek(100000);
    // The clamp is to the length in whole seconds, 65, and not to the last frame. A short rest of
    // the track can therefore still be heard, and the end is reached in the usual way.
    EXPECT_EQ(position(engine), 65);
    ASSERT_TRUE(waitUntil([&] { return out->with([](auto &s) { return s.drops; }) > drops; }));
    ASSERT_TRUE(playToEnd());
    EXPECT_EQ(position(engine), 0);
    // Heard after the seek: only the part of the last second past 65 s.
    const ReferenceDecode ref = referenceDecode(fixture("long.mp3"), 0, true);
    // The 1000 frames heard before the seek are in the count too. Sound from before the target
    // that was played after the seek would push it over the limit.
    EXPECT_LE(out->heardFrames(), size_t(1000 + ref.lengthFrames - 65 * 44100));

    engine.vbmp3_seek(-5); // stopped now: only moves the next start
    ASSERT_EQ(engine.vbmp3_play(), 1);
    EXPECT_EQ(position(engine), 0);
}

// Each run (the start, a resume, the sound after a seek) rises from silence
// over the ramp, a linear step per frame, and is the decode exactly after it.
TEST_F(EngineTest, EveryRunRisesFromSilenceOverTheRamp)
{
    setRampMs(5);
    const std::string path = fixture("long.mp3");
    const ReferenceDecode ref = referenceDecode(path);
    openFile(path);
    // heardAt is where the run begins in the record, refFrame where it begins in the track. After
    // a seek the two differ, so both are needed.
    const auto expectRampIn = [&](const char *what, size_t heardAt, int64_t refFrame) {
        const size_t frames = 1000;
        hear(long(frames));
        const auto heard = heardSince(heardAt, frames);
        const auto want = slice(ref, refFrame, int64_t(frames));
        ASSERT_EQ(heard.size(), want.size()) << what;
        // 5 ms at 44,100 Hz are 220.5 frames.
        const double ramp = 5 * 44100 / 1000.0;
        size_t wrong = 0;
        for (size_t i = 0; i < heard.size(); ++i) {
            // Samples are interleaved in pairs, so i / 2 is the frame and both channels get the
            // same gain. The first frame has 1 / 220.5, about 0.0045, and the 220th about 0.998;
            // from the 221st on the gain is held at 1.
            const double g = std::min(1.0, double(i / 2 + 1) / ramp);
            // A difference of 1 is allowed for rounding. The count goes up for each wrong sample,
            // but only the first three are reported one by one.
            if (std::abs(heard[i] - std::lround(want[i] * g)) > 1 && ++wrong <= 3)
                ADD_FAILURE() << what << ": frame " << i / 2 << " is " << heard[i] << ", not "
                              << want[i] << " x " << g;
        }
        EXPECT_EQ(wrong, 0u) << what;
    };

    ASSERT_EQ(engine.vbmp3_play(), 1);
    expectRampIn("start", 0, 0);
    hear(20000);
    engine.vbmp3_pause();
    ASSERT_TRUE(waitUntil([&] { return out->with([](auto &s) { return s.paused; }); }));
    const size_t atPause = out->heardFrames();
    engine.vbmp3_restart();
    // Everything heard up to here came from the track's start without a gap, so the number of
    // frames heard is also the frame at which the resume must go on.
    expectRampIn("resume", atPause, int64_t(atPause));
    const size_t atSeek = out->heardFrames();
    const int drops = out->with([](auto &s) { return s.drops; });
    engine.vbmp3_seek(30);
    // As in the seek tests, the old sound must be out of the output before the run is measured, or
    // the ramp would seem to begin late.
    ASSERT_TRUE(waitUntil([&] { return out->with([](auto &s) { return s.drops; }) > drops; }));
    expectRampIn("seek", atSeek, 30 * 44100);
}

// An output that cannot change what it holds (libout123's, the ALSA
// fallback): the worker fades out the sound that comes next, lets the output
// play all it holds and drops only then, so that a pause, a seek and a stop
// each end in a fall to silence, never in a step, whether the edge comes
// while a chunk is being taken or between two chunks.
TEST(EngineFallbackFade, EveryEdgeEndsInAFadeHeardInFull)
{
    struct Case
    {
        const char *name;
        long capacityFrames; // small: the worker waits with a chunk half taken
        // A plain function pointer is enough, as the lambdas in the table capture nothing.
        void (*edge)(Mp3Engine &);
    };
    const Case cases[] = {
        {"pause", 4096, [](Mp3Engine &e) { e.vbmp3_pause(); }},
        {"seek", 4096, [](Mp3Engine &e) { e.vbmp3_seek(30); }},
        {"stop", 4096, [](Mp3Engine &e) { e.vbmp3_stop(); }},
        {"pause, chunk half taken", 700, [](Mp3Engine &e) { e.vbmp3_pause(); }},
        {"seek, chunk half taken", 700, [](Mp3Engine &e) { e.vbmp3_seek(30); }},
    };
    const std::string path = fixture("long.mp3");
    const ReferenceDecode ref = referenceDecode(path);
    const double rampFrames = 5 * 44100 / 1000.0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own engine and output, so that the count of drops starts at 0 and the
        // first drop seen belongs to the edge under test.
        auto st = std::make_shared<FakeOutputState>();
        st->drainPlaysOut = true;
        st->capacityFrames = c.capacityFrames;
        Mp3Engine engine([st] { return std::make_unique<FakeOutput>(st); });
        ASSERT_EQ(engine.vbmp3_init(), 1);
        const Vbmp3Option option{{20, 10, 5, 0}};
        ASSERT_EQ(engine.vbmp3_setVbmp3Option(&option), 1);
        Vbmp3TrackInfo info;
        ASSERT_TRUE(vbFlag(engine.vbmp3_open(path.c_str(), &info)));
        ASSERT_EQ(engine.vbmp3_play(), 1);
        // hear cannot be used here: its steps of 1024 frames would never fit an output that holds
        // 700. Steps of 256 do, and 79 of them play 20,224 frames.
        for (long left = 20000; left > 0; left -= 256) {
            ASSERT_TRUE(waitUntil([&] { return st->queuedFrames() >= 256; }));
            st->advance(256);
        }
        // Lets the output fill to within 256 frames of its capacity, so that the edge meets a
        // queue that has to be played out before the fade can be heard.
        ASSERT_TRUE(waitUntil([&] { return st->queuedFrames() >= c.capacityFrames - 256; }));
        const size_t at = st->heardFrames();
        c.edge(engine);
        // The clock plays on, as a device does, until the output is dropped.
        ASSERT_TRUE(waitUntil([&] {
            if (st->with([](auto &s) { return s.drops; }) > 0)
                return true;
            // Small steps keep the clock going while the worker waits for the output to run empty.
            // If the clock stood still, the drop would never come.
            st->advance(16);
            return false;
        }));
        // The number of frames heard at the moment of the drop, so one past the last frame of the
        // fade.
        const size_t end = st->with([](auto &s) { return s.heardAtDrop; });
        const auto heard = st->heardCopy();
        // The test moves the clock no further from here on, so nothing that the engine does while
        // it is torn down may depend on the queue being played out.
        st->with([](auto &s) { return s.drainPlaysOut = false; });
        // More than the 220 frames of a ramp must lie between the edge and the drop: the queue
        // held at the edge comes first and the fade after it.
        ASSERT_GT(end, at + size_t(rampFrames)) << "the drop came before the fade was heard";
        // Up to the fade the decode exactly; then a fall to silence at the
        // last frame, no steeper than the ramp.
        size_t fadeFrom = end;
        for (size_t f = at; f < end; ++f)
            if (std::abs(heard[2 * f] - ref.pcm[2 * f]) > 1 ||
                std::abs(heard[2 * f + 1] - ref.pcm[2 * f + 1]) > 1) {
                // The first frame where either channel is off the decode by more than rounding. If
                // none is found, fadeFrom stays at end, the fade counts as 0 frames long and the
                // check of its length fails. The same index serves both buffers because the track
                // was played from frame 0.
                fadeFrom = f;
                break;
            }
        // With a ramp of 220.5 frames the two checks allow a fade of 220 or 221 frames.
        EXPECT_GE(double(end - fadeFrom), rampFrames - 1) << "a fade shorter than the ramp";
        EXPECT_LE(double(end - fadeFrom), rampFrames + 1);
        double last = 1.0;
        for (size_t f = fadeFrom; f < end; ++f) {
            const int r = ref.pcm[2 * f];
            // Near the zero crossings of the wave, rounding would swamp the quotient. From 3000
            // up, an error of 1 changes the gain by no more than about 0.0003.
            if (std::abs(r) < 3000)
                continue;
            const double g = double(heard[2 * f]) / r;
            // The gain may only fall, apart from 0.01 for rounding. A rise would mean that sound
            // at a higher gain was let in after the fade had begun.
            EXPECT_LE(g, last + 0.01) << "the gain rose at frame " << f - fadeFrom;
            last = g;
        }
        // Checks the very last frame before the drop, which the loop may have skipped as too quiet
        // to measure.
        EXPECT_LE(std::abs(heard[2 * (end - 1)]), 1) << "the sound stopped short of silence";
        // last is the gain at the last loud frame, and must be under about 0.029. It catches a
        // fade that is cut off while still well above silence.
        EXPECT_LT(last, 2.0 / rampFrames + 0.02);
    }
}

// --- volume -------------------------------------------------------------------

struct VolumeCase
{
    int32_t volume;
    // The cube of the volume as a fraction: 50 gives 0.5 x 0.5 x 0.5 = 0.125 and 80 gives 0.512.
    double gain;
};

class EngineVolume : public EngineTest, public ::testing::WithParamInterface<VolumeCase>
{
};

TEST_P(EngineVolume, ScalesTheSoundOnAnEvenCurve)
{
    const VolumeCase c = GetParam();
    const std::string path = fixture("cbr.mp3");
    // Set before the file is opened and played, so the gain must hold from the first sample on.
    // With the ramp at 0 there is no transition to allow for.
    engine.vbmp3_setVolume(c.volume, c.volume);
    openFile(path);
    ASSERT_EQ(engine.vbmp3_play(), 1);
    hear(44100);
    const auto heard = out->heardCopy();
    const ReferenceDecode ref = referenceDecode(path);
    ASSERT_GE(ref.pcm.size(), heard.size());
    for (size_t i = 0; i < heard.size(); ++i) {
        const double want = std::round(ref.pcm[i] * c.gain);
        ASSERT_NEAR(heard[i], want, 1.0) << "sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, EngineVolume,
                         ::testing::Values(VolumeCase{100, 1.0}, VolumeCase{50, 0.125},
                                           VolumeCase{80, 0.512}, VolumeCase{0, 0.0}));

TEST_F(EngineTest, VolumeMovesThroughARampWithoutAJump)
{
    const std::string path = fixture("long.mp3");
    openFile(path);
    ASSERT_EQ(engine.vbmp3_play(), 1);
    // Plays a stretch at full volume with no ramp first, so the gain starts from a known 1.0 and
    // the ramp set next acts on the change of volume alone.
    hear(4096);
    setRampMs(5);
    engine.vbmp3_setVolume(0, 0);
    hear(44100 / 2);
    // Taken from the very start of the run, so that index f means the same frame in the record and
    // in the reference.
    const auto heard = out->heardCopy();
    const ReferenceDecode ref = referenceDecode(path);
    // Gain as heard, frame by frame, where the tone is loud enough to tell.
    double last = 1.0;
    size_t rampFrames = 0;
    bool reachedZero = false;
    for (size_t f = 0; f * 2 < heard.size(); ++f) {
        const int r = ref.pcm[f * 2];
        if (std::abs(r) < 3000)
            continue;
        const double g = double(heard[f * 2]) / r;
        EXPECT_LE(g, last + 0.01) << "frame " << f;
        // An even fall over 220.5 frames is about 0.0045 a frame. The limit of 0.05 is wider
        // because quiet frames are skipped and the gain goes on falling between two that are
        // measured.
        EXPECT_GE(g, last - 0.05) << "gain jumped at frame " << f;
        if (g < 0.99 && g > 0.01)
            ++rampFrames;
        // An exact comparison is right here: a heard sample of 0 divided by a loud reference
        // sample is exactly 0.
        reachedZero = reachedZero || g == 0.0;
        last = g;
    }
    EXPECT_TRUE(reachedZero);
    // Counts the loud frames heard between the two levels. A change made in one step would leave
    // none, even if it met the other limits.
    EXPECT_GT(rampFrames, 20U) << "the gain changed without a ramp";
    int32_t a = -1, b = -1;
    ASSERT_EQ(engine.vbmp3_getVolume(&a, &b), 1);
    // The volume set is reported as such, whatever the ramp does with the gain in the meantime.
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
}

TEST(EngineVolumeReport, ReportsTheValuesLastSet)
{
    auto out = std::make_shared<FakeOutputState>();
    Mp3Engine engine([out] { return std::make_unique<FakeOutput>(out); });
    int32_t a = 0, b = 0;
    // Before init the call is refused, even though the engine would have values to give
    // afterwards.
    EXPECT_EQ(engine.vbmp3_getVolume(&a, &b), 0) << "before init";
    ASSERT_EQ(engine.vbmp3_init(), 1);
    ASSERT_EQ(engine.vbmp3_getVolume(&a, &b), 1);
    EXPECT_EQ(a, 100);
    EXPECT_EQ(b, 100);
    engine.vbmp3_setVolume(40, 41);
    ASSERT_EQ(engine.vbmp3_getVolume(&a, &b), 1);
    EXPECT_EQ(a, 40);
    EXPECT_EQ(b, 41);
    // Values out of range are not refused but brought to the nearest end of 0 to 100, each channel
    // for itself.
    engine.vbmp3_setVolume(-3, 250);
    ASSERT_EQ(engine.vbmp3_getVolume(&a, &b), 1);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 100);
}

// --- options, calls out of order, no device ----------------------------------------

TEST(EngineOptions, AcceptsThePlayersRecordAndRefusesNonsense)
{
    // Each refused record has a single value out of range and the rest acceptable, so each limit
    // is tested alone: the first value fails at 0 and 101, the second at -1 and 65, the third at
    // 101, the fourth at 1. The second accepted record has the lowest value allowed in each place.
    struct Case
    {
        Vbmp3Option opt;
        int32_t result;
    };
    const Case cases[] = {
        {{{20, 10, 5, 0}}, 1},   {{{1, 0, 0, 0}}, 1},   {{{0, 10, 5, 0}}, 0},
        {{{101, 10, 5, 0}}, 0},  {{{20, -1, 5, 0}}, 0}, {{{20, 65, 5, 0}}, 0},
        {{{20, 10, 101, 0}}, 0}, {{{20, 10, 5, 1}}, 0},
    };
    auto out = std::make_shared<FakeOutputState>();
    Mp3Engine engine([out] { return std::make_unique<FakeOutput>(out); });
    // The engine has not been started here, so options must be checked and taken without a worker.
    for (const Case &c : cases)
        EXPECT_EQ(engine.vbmp3_setVbmp3Option(&c.opt), c.result)
            << c.opt.value[0] << "," << c.opt.value[1];
    EXPECT_EQ(engine.vbmp3_setVbmp3Option(nullptr), 0);
}

TEST(EngineOrder, CallsBeforeInitAndWithoutATrackFailQuietly)
{
    auto out = std::make_shared<FakeOutputState>();
    Mp3Engine engine([out] { return std::make_unique<FakeOutput>(out); });
    Vbmp3TrackInfo info;
    int32_t pos = -1;
    EXPECT_EQ(engine.vbmp3_open(fixture("cbr.mp3").c_str(), &info), 0);
    EXPECT_EQ(engine.vbmp3_play(), 0);
    // These calls give no result to check. What matters is that each returns without a worker to
    // answer it and leaves the state as it was.
    engine.vbmp3_seek(3);
    engine.vbmp3_pause();
    engine.vbmp3_restart();
    engine.vbmp3_stop();
    engine.vbmp3_close();
    EXPECT_EQ(engine.vbmp3_getState(&pos), Vbmp3Stopped);
    // pos went in as -1, so the engine writes 0 even when it has not been started.
    EXPECT_EQ(pos, 0);
    // Freeing an engine that was never started must be harmless, and init must still work after
    // it.
    engine.vbmp3_free();

    ASSERT_EQ(engine.vbmp3_init(), 1);
    EXPECT_EQ(engine.vbmp3_play(), 0) << "no track open";
    engine.vbmp3_seek(3);
    engine.vbmp3_pause();
    engine.vbmp3_restart();
    EXPECT_EQ(engine.vbmp3_getState(&pos), Vbmp3Stopped);
    EXPECT_EQ(pos, 0);
    ASSERT_EQ(engine.vbmp3_open(fixture("cbr.mp3").c_str(), &info), 1);
    engine.vbmp3_close();
    EXPECT_EQ(engine.vbmp3_play(), 0) << "track closed";
    engine.vbmp3_free();
    // A second free in a row has to do nothing.
    engine.vbmp3_free();
}

TEST(EngineNoDevice, PlayFailsUntilAnOutputAppears)
{
    auto out = std::make_shared<FakeOutputState>();
    // Written directly, without the state's with, because no engine exists yet and so no other
    // thread can be reading it.
    out->available = false;
    Mp3Engine engine([out] { return std::make_unique<FakeOutput>(out); });
    // Init does not wait for the output: the worker looks in the background.
    EXPECT_EQ(engine.vbmp3_init(), 1);
    Vbmp3TrackInfo info;
    ASSERT_EQ(engine.vbmp3_open(fixture("cbr.mp3").c_str(), &info), 1);
    EXPECT_EQ(info.lengthSec, 3);
    EXPECT_EQ(engine.vbmp3_play(), 0);
    EXPECT_EQ(state(engine), Vbmp3Stopped);
    // Failed attempts are counted as well, which is how the test sees that the engine looked for
    // an output at all.
    const int opens = out->with([](auto &s) { return s.opens; });
    EXPECT_GE(opens, 2) << "init looked, and play looked again";

    EXPECT_EQ(engine.vbmp3_init(), 1);
    EXPECT_TRUE(waitUntil([&] { return out->with([](auto &s) { return s.opens; }) > opens; }))
        << "a second init looks again";
    out->with([](auto &s) { return s.available = true; });
    // Play looks for the output itself, so it succeeds as soon as one is there, without another
    // init.
    ASSERT_EQ(engine.vbmp3_play(), 1);
    EXPECT_EQ(state(engine), Vbmp3Playing);
    // An init while a track plays must leave the playing alone: sound still has to reach the
    // output after it.
    EXPECT_EQ(engine.vbmp3_init(), 1);
    EXPECT_TRUE(waitUntil([&] { return out->queuedFrames() > 0; }));
}

TEST(EngineNoDevice, AFailureToStartIsTheInitsResultNotAnException)
{
    // The worker's thread that cannot be made throws std::system_error; so
    // may an output factory. Either way init answers 0, and every later call
    // answers as an engine without a worker does.
    Mp3Engine engine([]() -> std::unique_ptr<AudioOutput> {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                "thread");
    });
    EXPECT_EQ(engine.vbmp3_init(), 0);
    Vbmp3TrackInfo info;
    // Even a good file is refused, as there is no worker to open it.
    EXPECT_EQ(engine.vbmp3_open(fixture("cbr.mp3").c_str(), &info), 0);
    EXPECT_EQ(engine.vbmp3_play(), 0);
    EXPECT_EQ(state(engine), Vbmp3Stopped);
    engine.vbmp3_stop();
    engine.vbmp3_free();
}

TEST(EngineOutputSearch, DeferredUntilFindOutputYetAPlayFirstStillPlays)
{
    // The search may be done by findOutput or by the first play, whichever comes first. In both
    // orders the output must be opened exactly once.
    for (const bool playFirst : {false, true}) {
        SCOPED_TRACE(playFirst ? "play before findOutput" : "findOutput first");
        auto out = std::make_shared<FakeOutputState>();
        Mp3Engine engine([out] { return std::make_unique<FakeOutput>(out); });
        engine.deferOutputSearch();
        ASSERT_EQ(engine.vbmp3_init(), 1);
        Vbmp3TrackInfo info;
        // The open is answered by the worker, after whatever init posted.
        ASSERT_EQ(engine.vbmp3_open(fixture("cbr.mp3").c_str(), &info), 1);
        const auto opens = [&] { return out->with([](auto &s) { return s.opens; }); };
        EXPECT_EQ(opens(), 0) << "init looked although the search was deferred";
        if (playFirst) {
            ASSERT_EQ(engine.vbmp3_play(), 1);
            EXPECT_EQ(state(engine), Vbmp3Playing);
        }
        engine.findOutput();
        // Answered after the search findOutput posted: it opened the output,
        // or, after the play had, found it open and opened nothing.
        ASSERT_EQ(engine.vbmp3_open(fixture("cbr.mp3").c_str(), &info), 1);
        // Holds in both orders: the search opened the output in the first, and the play in the
        // second.
        EXPECT_EQ(opens(), 1);
        engine.findOutput();
        ASSERT_EQ(engine.vbmp3_open(fixture("cbr.mp3").c_str(), &info), 1);
        EXPECT_EQ(opens(), 1) << "a second findOutput looked again";
    }
}

TEST(EngineNoDevice, AnOutputThatStopsTakingSoundEndsTheTrack)
{
    auto out = std::make_shared<FakeOutputState>();
    Mp3Engine engine([out] { return std::make_unique<FakeOutput>(out); });
    ASSERT_EQ(engine.vbmp3_init(), 1);
    Vbmp3TrackInfo info;
    ASSERT_EQ(engine.vbmp3_open(fixture("long.mp3").c_str(), &info), 1);
    ASSERT_EQ(engine.vbmp3_play(), 1);
    ASSERT_TRUE(waitUntil([&] { return out->queuedFrames() > 0; }));
    // The device vanishes: it takes nothing and holds nothing.
    out->with([](auto &s) { return s.started = false, s.queued.clear(), 0; });
    // No call is made to the engine here. It has to notice by itself that its sound is no longer
    // taken, and end the track instead of waiting for ever.
    EXPECT_TRUE(waitUntil([&] { return state(engine) == Vbmp3Stopped; }));
    out->with([](auto &s) { return s.available = true; });
    // The loss ends only that run. The track is still open and can be played again.
    EXPECT_EQ(engine.vbmp3_play(), 1);
}

// --- bad input ------------------------------------------------------------------

enum class Opens
{
    No,
    // The result of the open is left free, since random bytes can happen to look like MPEG frames.
    // Whichever way it goes, play has to agree with it.
    Maybe,
    Yes
};
struct BadCase
{
    const char *name;
    Opens opens;
    // Makes the file in dir and returns its name in file-system bytes.
    std::function<std::string(const std::string &dir)> make;
};

// size is the length of the whole tag with its ten-byte header. It must be large enough for that
// header and the frame, 28 bytes for the title "Big Tag", or the resize at the end would cut the
// frame off.
std::vector<char> id3v2Tag(size_t size, const std::string &title)
{
    // ID3v2.3: header, one TIT2 frame, then zero padding up to size.
    std::vector<char> frame = {'T', 'I', 'T', '2'};
    // One more than the title for its encoding byte, so 8 for "Big Tag".
    const uint32_t fsz = uint32_t(title.size() + 1);
    for (int shift : {24, 16, 8, 0})
        frame.push_back(char((fsz >> shift) & 0xFF));
    // Two flag bytes and then the encoding byte, 0 for ISO-8859-1.
    frame.insert(frame.end(), {0, 0, 0});
    frame.insert(frame.end(), title.begin(), title.end());
    std::vector<char> tag = {'I', 'D', '3', 3, 0, 0};
    // The size in the header leaves out the header's own ten bytes. A tag of 1 MiB gives
    // 1,048,566, written seven bits at a time as 0, 63, 127, 118.
    const uint32_t body = uint32_t(size - 10);
    for (int shift : {21, 14, 7, 0})
        tag.push_back(char((body >> shift) & 0x7F));
    tag.insert(tag.end(), frame.begin(), frame.end());
    tag.resize(size, 0);
    return tag;
}

const BadCase kBadCases[] = {
    {"missing", Opens::No, [](const std::string &d) { return d + "/nothing.mp3"; }},
    {"directory", Opens::No,
     [](const std::string &d) {
         const std::string p = d + "/folder.mp3";
         ::mkdir(p.c_str(), 0755);
         return p;
     }},
    {"fifo", Opens::No,
     [](const std::string &d) {
         // Opening a pipe for reading normally blocks until someone writes to it, and nobody does
         // here. The engine has to refuse it without getting stuck.
         const std::string p = d + "/pipe.mp3";
         ::mkfifo(p.c_str(), 0644);
         return p;
     }},
    {"endless device", Opens::No, [](const std::string &) { return std::string("/dev/zero"); }},
    {"empty", Opens::No,
     [](const std::string &d) {
         writeAll(d + "/empty.mp3", {});
         return d + "/empty.mp3";
     }},
    {"one byte", Opens::No,
     [](const std::string &d) {
         // 0xFF is how the sync mark of an MPEG frame begins, so the file ends just where a
         // decoder would want to read on.
         writeAll(d + "/one.mp3", {char(0xFF)});
         return d + "/one.mp3";
     }},
    {"random bytes", Opens::Maybe,
     [](const std::string &d) {
         writeAll(d + "/random.mp3", randomBytes(256 * 1024, 7));
         return d + "/random.mp3";
     }},
    {"text", Opens::No,
     [](const std::string &d) {
         std::string text;
         for (int i = 0; i < 2000; ++i)
             text += "This is not an MP3 file, only a line of text.\n";
         writeAll(d + "/text.mp3", {text.begin(), text.end()});
         return d + "/text.mp3";
     }},
    {"wav named mp3", Opens::No, [](const std::string &) { return fixture("wav_named.mp3"); }},
    {"truncated", Opens::Yes,
     [](const std::string &d) {
         auto data = readAll(fixture("cbr.mp3"));
         // Cuts at a byte count that takes no account of frame boundaries, so the last frame may
         // be incomplete.
         data.resize(data.size() * 6 / 10 + 7);
         writeAll(d + "/truncated.mp3", data);
         return d + "/truncated.mp3";
     }},
    {"junk in the middle", Opens::Yes,
     [](const std::string &d) {
         auto data = readAll(fixture("cbr.mp3"));
         const auto junk = randomBytes(3000, 11);
         // The frames after the junk are intact, so the decoder has to find its way back to them.
         // The junk may also fall inside a frame.
         data.insert(data.begin() + long(data.size() / 2), junk.begin(), junk.end());
         writeAll(d + "/junk.mp3", data);
         return d + "/junk.mp3";
     }},
    {"large ID3v2 tag", Opens::Yes,
     [](const std::string &d) {
         // The first sound comes only after 1 MiB of tag, so the engine must skip by the tag's
         // size and not give up after a short search.
         auto data = id3v2Tag(1 << 20, "Big Tag");
         const auto mp3 = readAll(fixture("long.mp3"));
         data.insert(data.end(), mp3.begin(), mp3.end());
         writeAll(d + "/bigtag.mp3", data);
         return d + "/bigtag.mp3";
     }},
    {"format changes inside", Opens::Yes,
     [](const std::string &d) {
         // Mono 44.1 kHz, then stereo 48 kHz.
         auto data = readAll(fixture("mono.mp3"));
         // The rate and the channel count both change at the seam, while the engine is playing.
         // The test asks only that the track reaches its end.
         const auto more = readAll(fixture("r48000.mp3"));
         data.insert(data.end(), more.begin(), more.end());
         writeAll(d + "/mixed.mp3", data);
         return d + "/mixed.mp3";
     }},
    {"name not valid UTF-8", Opens::Yes,
     [](const std::string &d) {
         // The name is legal for a Linux file system but is not text in UTF-8. It reaches the file
         // only if its bytes are passed on unchanged.
         const std::string p = d + "/\xff\xfe\x80 tone.mp3";
         writeAll(p, readAll(fixture("cbr.mp3")));
         return p;
     }},
};

class EngineBadInput : public EngineTest, public ::testing::WithParamInterface<BadCase>
{
};

TEST_P(EngineBadInput, FailsCleanlyOrPlaysWhatIsDecodable)
{
    const BadCase &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The file is made here and not in the table, because its directory exists only while the test
    // runs.
    const std::string path = c.make(dir.path().toStdString());
    // Below full volume, so that damaged sound goes through the gain too.
    engine.vbmp3_setVolume(60, 35);
    Vbmp3TrackInfo info;
    const int32_t opened = engine.vbmp3_open(path.c_str(), &info);
    if (c.opens == Opens::No) {
        EXPECT_EQ(opened, 0);
    } else if (c.opens == Opens::Yes) {
        EXPECT_EQ(opened, 1);
    }
    if (opened) {
        EXPECT_GE(info.lengthSec, 0);
        ASSERT_EQ(engine.vbmp3_play(), 1);
        // However damaged the sound is, the track must come to an end by itself. How much is heard
        // is not checked.
        EXPECT_TRUE(playToEnd()) << "never reached the end";
    } else {
        // A failed open leaves no track behind that could be played.
        EXPECT_EQ(engine.vbmp3_play(), 0);
    }
    EXPECT_EQ(state(engine), Vbmp3Stopped);
    // The engine is still good for the next file.
    ASSERT_EQ(engine.vbmp3_open(fixture("cbr.mp3").c_str(), &info), 1);
    EXPECT_EQ(info.lengthSec, 3);
}

INSTANTIATE_TEST_SUITE_P(Files, EngineBadInput, ::testing::ValuesIn(kBadCases), [](const auto &p) {
    // GoogleTest takes only letters, digits and underscores in these names, so "one byte" becomes
    // one_byte. The results must differ from each other. The cast is needed because isalnum is
    // undefined for negative values, which a plain char can have.
    std::string n;
    for (char ch : std::string(p.param.name))
        n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return n;
});

TEST_F(EngineTest, LargeTagTitleAndLengthAreRead)
{
    QTemporaryDir dir;
    const std::string p = dir.path().toStdString() + "/tagged.mp3";
    auto data = id3v2Tag(1 << 20, "Big Tag");
    const auto mp3 = readAll(fixture("long.mp3"));
    data.insert(data.end(), mp3.begin(), mp3.end());
    writeAll(p, data);
    Vbmp3TrackInfo info;
    ASSERT_EQ(engine.vbmp3_open(p.c_str(), &info), 1);
    // The same length as long.mp3 has without the tag: the 1 MiB in front must not be counted as
    // sound.
    EXPECT_EQ(info.lengthSec, 65);
    EXPECT_STREQ(info.text1, "Big Tag");
}

TEST_F(EngineTest, TruncatedFilePlaysItsFirstPart)
{
    QTemporaryDir dir;
    const std::string p = dir.path().toStdString() + "/cut.mp3";
    auto data = readAll(fixture("long.mp3"));
    // Half the file and five bytes more, wherever that falls in a frame.
    data.resize(data.size() / 2 + 5);
    writeAll(p, data);
    Vbmp3TrackInfo info;
    ASSERT_EQ(engine.vbmp3_open(p.c_str(), &info), 1);
    // About half of 65 seconds. The length reported has to follow the sound that is left in the
    // file, and the last check compares it with what is really heard.
    EXPECT_NEAR(info.lengthSec, 32, 1);
    ASSERT_EQ(engine.vbmp3_play(), 1);
    ASSERT_TRUE(playToEnd());
    EXPECT_NEAR(double(out->heardFrames()) / 44100, 32.5, 1.0);
}

} // namespace

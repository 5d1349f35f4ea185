// The volume belongs to the run: beside a sound server whose restore module
// saves stream levels per media role (PulseAudio's module-stream-restore,
// WirePlumber's restore-stream; scripts/sound-server.sh loads both as
// Debian's desktops do), moving the slider leaves the level another
// program's music stream starts at alone, and a level the server saved for
// music streams is not put on a new run's stream.
#include "common/childprocess.h"
#include "common/monitorrecording.h"
#include "engine/mp3engine.h"
#include "sound/systemoutput.h"

#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

struct SinkInput
{
    int index = -1;
    double volume = -1; // of the first channel, 1 = full
};

// The server's sink input of the program named app, once it has one with a
// level. PipeWire's pulse server may list a stream the session manager has
// not yet set up at a level of 0 (seen on two busy cores); no restore or
// slider gives 0 here, so that reading is taken as not there yet.
std::optional<SinkInput> sinkInputOf(const QString &app)
{
    std::optional<SinkInput> unset;
    for (int tries = 0; tries < 100; ++tries) {
        ChildProcess pactl;
        if (!pactl.start("pactl", {"-f", "json", "list", "sink-inputs"}) ||
            pactl.waitForExit(5s) != 0)
            return std::nullopt;
        for (const QJsonValue &v : QJsonDocument::fromJson(pactl.output()).array()) {
            const QJsonObject input = v.toObject();
            if (input["properties"].toObject()["application.name"].toString() != app)
                continue;
            const QJsonObject volume = input["volume"].toObject();
            if (volume.isEmpty())
                continue;
            SinkInput found;
            found.index = input["index"].toInt();
            found.volume = volume.begin()->toObject()["value"].toDouble() / 65536.0;
            if (found.volume > 0)
                return found;
            unset = found;
        }
        std::this_thread::sleep_for(50ms);
    }
    return unset;
}

// Another program's music stream, as a music player would make it.
bool startOtherMusic(ChildProcess &other)
{
    return other.start("pacat", {"--raw", "--property=media.role=music",
                                 "--property=application.name=Other player", "/dev/zero"});
}

bool playTrack(Mp3Engine &engine)
{
    const std::string file = std::string(VEXA_FIXTURES_DIR) + "/long.mp3";
    Vbmp3TrackInfo info;
    return engine.vbmp3_init() == 1 && engine.vbmp3_open(file.c_str(), &info) == 1 &&
           engine.vbmp3_play() == 1;
}

TEST(EngineVolumePrivacy, TheSliderStaysInTheRunAndASavedLevelStaysOut)
{
    if (pulseSink().isEmpty())
        GTEST_SKIP() << "needs the null sink of scripts/with-pulse.sh";
    {
        Mp3Engine engine(makeSystemOutput);
        ASSERT_TRUE(playTrack(engine));
        for (const int32_t v : {80, 50, 30}) {
            engine.vbmp3_setVolume(v, v);
            std::this_thread::sleep_for(100ms);
        }
        const auto vexa = sinkInputOf("Vexa");
        ASSERT_TRUE(vexa);
        EXPECT_DOUBLE_EQ(vexa->volume, 1.0) << "the slider moved the stream's volume on the server";

        ChildProcess other;
        ASSERT_TRUE(startOtherMusic(other));
        const auto theirs = sinkInputOf("Other player");
        ASSERT_TRUE(theirs);
        EXPECT_DOUBLE_EQ(theirs->volume, 1.0) << "another program's music took Vexa's level";

        // The other program's level is moved on the server, which saves it
        // for music streams.
        ChildProcess set;
        ASSERT_TRUE(
            set.start("pactl", {"set-sink-input-volume", std::to_string(theirs->index), "30%"}));
        ASSERT_EQ(set.waitForExit(5s), 0);
        std::this_thread::sleep_for(1500ms); // WirePlumber saves a second after a change
        engine.vbmp3_stop();
    }
    ChildProcess other;
    ASSERT_TRUE(startOtherMusic(other));
    const auto theirs = sinkInputOf("Other player");
    ASSERT_TRUE(theirs);
    if (theirs->volume > 0.99)
        GTEST_SKIP() << "the server restores no levels of music streams (no restore module)";

    Mp3Engine engine(makeSystemOutput);
    ASSERT_TRUE(playTrack(engine));
    const auto vexa = sinkInputOf("Vexa");
    ASSERT_TRUE(vexa);
    EXPECT_DOUBLE_EQ(vexa->volume, 1.0) << "a new run started at a level the server saved";
}

} // namespace

// The real output with no sound server and no sound card: vbmp3_play
// reports failure and returns; when the server is there again, the
// next vbmp3_play uses it.
#include "common/fakeoutput.h"
#include "engine/mp3engine.h"
#include "sound/systemoutput.h"

#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <string>

namespace {

TEST(EngineRealNoDevice, FailsWithoutAServerAndUsesItOnceItIsBack)
{
    const char *server = std::getenv("PULSE_SERVER");
    const std::string realServer = server ? server : "";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // No server at that address, and an ALSA without any device defined.
    const std::string alsaConf = dir.path().toStdString() + "/asound.conf";
    std::ofstream(alsaConf).put('\n');
    ::setenv("PULSE_SERVER", ("unix:" + dir.path().toStdString() + "/no-such-socket").c_str(), 1);
    ::setenv("ALSA_CONFIG_PATH", alsaConf.c_str(), 1);

    // libout123 unloads its ALSA module after a failed open, and with it
    // libasound, whose configuration cache would then look leaked. Keeping
    // the library loaded keeps that cache reachable.
    void *asound = dlopen("libasound.so.2", RTLD_NOW | RTLD_NODELETE);
    (void)asound;

    Mp3Engine engine(makeSystemOutput);
    // Init does not wait for a server; play finds none.
    EXPECT_EQ(engine.vbmp3_init(), 1);
    Vbmp3TrackInfo info;
    const std::string file = std::string(VEXA_FIXTURES_DIR) + "/cbr.mp3";
    ASSERT_EQ(engine.vbmp3_open(file.c_str(), &info), 1);
    EXPECT_EQ(engine.vbmp3_play(), 0);
    EXPECT_EQ(engine.vbmp3_play(), 0);
    int32_t pos = -1;
    EXPECT_EQ(engine.vbmp3_getState(&pos), Vbmp3Stopped);
    EXPECT_EQ(pos, 0);

    if (realServer.empty()) {
        ::unsetenv("PULSE_SERVER");
        GTEST_SKIP() << "the rest needs the server of scripts/with-pulse.sh";
    }
    ::setenv("PULSE_SERVER", realServer.c_str(), 1);
    EXPECT_EQ(engine.vbmp3_play(), 1);
    EXPECT_EQ(engine.vbmp3_getState(nullptr), Vbmp3Playing);
    engine.vbmp3_stop();
    engine.vbmp3_free();
}

} // namespace

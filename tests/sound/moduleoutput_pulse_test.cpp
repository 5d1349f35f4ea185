// The sound output module the player is built with, loaded as the player
// loads it, against the test's real sound server: it opens the server's
// output (one that wakes the worker) and takes sound.
#include "engine/moduleoutput.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

TEST(ModuleOutputPulseTest, TheProgramsModuleOpensTheSoundServer)
{
    if (!std::getenv("PULSE_SERVER"))
        GTEST_SKIP() << "needs the server of scripts/with-pulse.sh";
    ModuleOutput out(VEXA_SOUND_MODULE);
    out.setWakeup([] {});
    ASSERT_TRUE(out.open());
    EXPECT_TRUE(out.wakes()) << "not the sound server's output";
    ASSERT_TRUE(out.start(44100, 2));
    const std::vector<int16_t> silence(2 * 4410);
    EXPECT_GT(out.play(silence.data(), silence.size() * 2), 0u);
    out.stop();
    out.close();
}

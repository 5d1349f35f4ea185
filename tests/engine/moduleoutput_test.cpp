// The output taken from a module at the first open(): what the worker gave it
// before (the wake-up, the buffer hint, the gain) reaches the module's
// output; a module that is missing or is not one is an output that does not
// open, and is looked for again at the next open(). Through a fake module
// here; the real module against a sound server in moduleoutput_pulse_test.
#include "common/fakeoutputmodule.h"
#include "engine/moduleoutput.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string>

namespace {

FakeModuleRecord &fakeRecord()
{
    void *module = dlopen(VEXA_FAKE_OUTPUT_MODULE, RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(module, nullptr) << dlerror();
    auto record =
        reinterpret_cast<FakeModuleRecordFunction>(dlsym(module, "vexa_fake_module_record"));
    EXPECT_NE(record, nullptr);
    return *record();
}

TEST(ModuleOutputTest, HandsOverWhatCameBeforeTheModuleAndForwardsAfter)
{
    FakeModuleRecord &record = fakeRecord();
    record = FakeModuleRecord{};
    ModuleOutput out(VEXA_FAKE_OUTPUT_MODULE);
    int woken = 0;
    out.setWakeup([&woken] { ++woken; });
    out.setBufferHint(0.2);
    // Not loaded yet: like the system output with no device, the gain is kept
    // and the worker scales the samples meanwhile.
    EXPECT_FALSE(out.setGain(0.5, 0.25, 5));
    EXPECT_FALSE(out.wakes());
    EXPECT_FALSE(out.isOpen());
    EXPECT_EQ(out.loaded(), nullptr);
    EXPECT_EQ(record.made, 0) << "loaded before the first open()";

    ASSERT_TRUE(out.open());
    EXPECT_EQ(record.made, 1);
    EXPECT_EQ(record.bufferHint, 0.2);
    EXPECT_EQ(record.gain[0], 0.5);
    EXPECT_EQ(record.gain[1], 0.25);
    ASSERT_TRUE(record.wake);
    record.wake();
    EXPECT_EQ(woken, 1);

    EXPECT_TRUE(out.wakes());
    EXPECT_TRUE(out.start(48000, 2));
    EXPECT_EQ(record.startedRate, 48000);
    const int16_t frame[2] = {1, 2};
    EXPECT_EQ(out.play(frame, sizeof frame), sizeof frame);
    EXPECT_EQ(out.queuedFrames(), 7);
    EXPECT_TRUE(out.setGain(1.0, 0.75, 5));
    EXPECT_EQ(record.gain[1], 0.75);

    // Closed and opened again: the same output, not a second one.
    out.close();
    EXPECT_FALSE(out.isOpen());
    ASSERT_TRUE(out.open());
    EXPECT_EQ(record.made, 1);
    EXPECT_EQ(record.opens, 2);
}

TEST(ModuleOutputTest, WithoutAUsableModuleNothingOpens)
{
    const std::string notAModule = std::string(VEXA_FIXTURES_DIR) + "/long.mp3";
    for (const std::string &path :
         {std::string("/nonexistent/vexa-sound.so"), notAModule, std::string("libm.so.6")}) {
        SCOPED_TRACE(path);
        ModuleOutput out(path);
        out.setWakeup([] {});
        EXPECT_FALSE(out.open());
        EXPECT_FALSE(out.open()) << "looked for again, still not there";
        EXPECT_FALSE(out.isOpen());
        EXPECT_FALSE(out.wakes());
        EXPECT_FALSE(out.start(44100, 2));
        const int16_t frame[2] = {1, 2};
        EXPECT_EQ(out.play(frame, sizeof frame), 0u);
        EXPECT_EQ(out.queuedFrames(), 0);
        EXPECT_FALSE(out.setGain(1, 1, 5));
        EXPECT_FALSE(out.lost());
        out.drop();
        out.pause();
        out.stop();
        out.close();
    }
}

} // namespace

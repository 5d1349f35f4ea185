// A module in the form the player loads its sound output from, whose output
// only records what it is given (fakeoutputmodule.h).
#include "common/fakeoutputmodule.h"

#include "common/nulloutputbase.h"

namespace {

// Outputs made here write what they are handed into this one record, which a test reads through a
// pointer; nothing here resets it, so totals add up across outputs and the last values outlive
// them.
FakeModuleRecord record;

class RecordingOutput : public NullOutputBase
{
public:
    void setWakeup(std::function<void()> wake) override { record.wake = std::move(wake); }
    bool wakes() const override { return true; }
    void setBufferHint(double seconds) override { record.bufferHint = seconds; }
    bool open() override
    {
        ++record.opens;
        m_open = true;
        return true;
    }
    bool start(long rate, int) override
    {
        // Kept even when the output is not open and the call returns false.
        record.startedRate = rate;
        return m_open;
    }
    size_t play(const int16_t *, size_t bytes) override
    {
        record.playedBytes += bytes;
        return bytes;
    }
    // The base returns 0, so a 7 shows the call reached this override.
    long queuedFrames() override { return 7; }
    bool setGain(double first, double second, int) override
    {
        record.gain[0] = first;
        record.gain[1] = second;
        return true;
    }
};

} // namespace

// C linkage leaves the name unmangled for lookup by string; nothing here keeps or deletes the new
// output.
extern "C" __attribute__((visibility("default"))) AudioOutput *vexa_make_system_output()
{
    ++record.made;
    return new RecordingOutput;
}

extern "C" __attribute__((visibility("default"))) FakeModuleRecord *vexa_fake_module_record()
{
    return &record;
}

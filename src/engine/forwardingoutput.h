#pragma once
// An output that hands every call to another output, when it has one, and
// otherwise is an output that is not open: takes nothing, queues nothing,
// ignores the rest. The system output forwards to the device it chose, the
// module output to the output its module made; each decides the rest itself.
#include "engine/audiooutput.h"

class ForwardingOutput : public AudioOutput
{
public:
    bool isOpen() const override { return target() && target()->isOpen(); }
    bool start(long rate, int channels) override
    {
        return target() && target()->start(rate, channels);
    }
    size_t play(const int16_t *samples, size_t bytes) override
    {
        return target() ? target()->play(samples, bytes) : 0;
    }
    long queuedFrames() override { return target() ? target()->queuedFrames() : 0; }
    size_t writableFrames() override { return target() ? target()->writableFrames() : 0; }
    void drop() override
    {
        if (target())
            target()->drop();
    }
    long fadeOut() override { return target() ? target()->fadeOut() : -1; }
    bool spliceAfterFade() override { return target() && target()->spliceAfterFade(); }
    void pause() override
    {
        if (target())
            target()->pause();
    }
    bool keepsStreamWhenPaused() const override
    {
        return !target() || target()->keepsStreamWhenPaused();
    }
    void endOfStream() override
    {
        if (target())
            target()->endOfStream();
    }
    void drain() override
    {
        if (target())
            target()->drain();
    }
    void stop() override
    {
        if (target())
            target()->stop();
    }
    void close() override
    {
        if (target())
            target()->close();
    }
    bool lost() override { return target() && target()->lost(); }
    bool serverLost() override { return target() && target()->serverLost(); }
    bool reopen() override { return target() ? target()->reopen() : open(); }
    std::string error() const override { return target() ? target()->error() : std::string(); }

protected:
    // The output the calls go to; null when there is none (yet).
    virtual AudioOutput *target() const = 0;
};

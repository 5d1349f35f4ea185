#pragma once
// The sound output the decoder engine plays into. Only the engine's worker
// thread calls these, one at a time; an implementation needs no locking of
// its own unless something else (a test) looks at it.
//
// Samples are interleaved signed 16-bit native-endian frames.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

class AudioOutput
{
public:
    virtual ~AudioOutput() = default;

    // How much sound the device should hold, for the next open(). A hint:
    // drivers may ignore it.
    virtual void setBufferHint(double seconds) { (void)seconds; }
    // Finds a working driver. False when there is no output at all. May be
    // called again after a failure (a device may have appeared since).
    virtual bool open() = 0;
    virtual bool isOpen() const = 0;
    // Begins a stream in this format; false when the device refuses it.
    virtual bool start(long rate, int channels) = 0;
    // Queues whole frames. Returns the bytes taken, which may be fewer than
    // given (even 0) when the device is full; the caller then waits a little
    // and offers the rest again. May block for up to about one buffer period.
    virtual size_t play(const int16_t *samples, size_t bytes) = 0;
    // Frames taken by play() but not yet heard.
    virtual long queuedFrames() = 0;
    // Discards whatever is queued, at once.
    virtual void drop() = 0;
    // Halts the device after drop(); the next play() resumes the stream.
    virtual void pause() = 0;
    // Waits until everything queued has been heard. Called only when
    // queuedFrames() says there is (almost) nothing left.
    virtual void drain() = 0;
    // Ends the stream; start() is needed before the next play().
    virtual void stop() = 0;
    // Lets go of the driver; open() is needed before the next start().
    virtual void close() = 0;
};

using AudioOutputFactory = std::function<std::unique_ptr<AudioOutput>()>;

#pragma once
// The sound output the decoder engine plays into. Only the engine's worker
// thread calls these, one at a time; an implementation needs no locking of
// its own unless a thread of its own (or a test) looks at it too.
//
// The sound comes in frames: one signed 16-bit native-endian sample per
// channel, interleaved.
//
// Two kinds of output: one that wakes the worker (wakes() is true) takes
// what it has room for at once and calls the wake-up from its own thread
// whenever it wants attention, so the worker sleeps in between; one that does
// not may block in play() and drain(), and the worker polls it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class AudioOutput
{
public:
    virtual ~AudioOutput() = default;

    // Gives the output a function to call, from any thread, when it has room
    // for more sound, when a drain has finished or when it has failed. Called
    // once, before open().
    virtual void setWakeup(std::function<void()> wake) { (void)wake; }
    // True while the output calls the wake-up (the device open now may
    // decide); false when it never does (the default).
    virtual bool wakes() const { return false; }
    // How much sound the device should hold, for the next open(). A hint:
    // drivers may ignore it.
    virtual void setBufferHint(double seconds) { (void)seconds; }
    // Finds a working device. False when there is no output at all. May be
    // called again after a failure (a device may have appeared since). May
    // block while it connects.
    virtual bool open() = 0;
    virtual bool isOpen() const = 0;
    // Begins a stream in this format, silent until the first play(); false
    // when the device refuses it.
    virtual bool start(long rate, int channels) = 0;
    // Queues whole frames. Returns the bytes taken, which may be fewer than
    // given (even 0) when the device is full; the caller offers the rest
    // again later (after a wake-up, or a little later when the output does
    // not wake). An output that does not wake may block for up to about one
    // buffer period.
    virtual size_t play(const int16_t *samples, size_t bytes) = 0;
    // Frames taken by play() but not yet heard.
    virtual long queuedFrames() = 0;
    // Frames play() would take now without waiting; 0 when the output cannot
    // tell. The worker gathers that much sound (up to half a second) into one
    // play(), so that it hands over sound in a few large pieces.
    virtual size_t writableFrames() { return 0; }
    // Silences the stream at once and discards whatever is queued; the next
    // play() starts it again.
    virtual void drop() = 0;
    // Halts the device after drop(); the next play() resumes the stream.
    virtual void pause() = 0;
    // False when a paused stream still wakes the process now and then (a
    // sound server's client asking for the stream's timing): the worker then
    // ends the stream for the pause, with stop(), and starts a new one to
    // resume.
    virtual bool keepsStreamWhenPaused() const { return true; }
    // No more sound follows for now: plays out everything queued, however
    // little. Never blocks; queuedFrames() then falls to 0.
    virtual void endOfStream() {}
    // Waits until everything queued has been heard. Called only when
    // queuedFrames() says there is nothing left.
    virtual void drain() = 0;
    // Applies the volume itself, as a gain of 0 to 1 per channel (a mono
    // stream follows the first) that moves over a ramp of rampMs at full
    // scale, to the sound it already holds as well as to what it takes later,
    // so that a move is heard soon whatever it holds. True when it does;
    // false (the default) when the worker scales the samples before play().
    virtual bool setGain(double first, double second, int rampMs)
    {
        (void)first;
        (void)second;
        (void)rampMs;
        return false;
    }
    // Fades out the sound being heard, over the ramp given to setGain(),
    // from a little after the frame being heard now, and silences what is
    // queued after the fade; returns once the fade has been heard, with the
    // frames of the queued sound that were still heard (the fade and what
    // came before it). drop() follows. -1 (the default) when the output
    // cannot change what it holds: the worker then fades the sound it writes
    // and lets what is queued play out before it drops.
    virtual long fadeOut() { return -1; }
    // For a seek: fades out the sound being heard as fadeOut() does, but
    // returns at once, with the output set so that what play() takes next
    // follows the fade directly, in place of what is queued after it; no
    // drop() follows. Until the end of the fade has been heard, queuedFrames()
    // counts what is left of the old sound too, so that the new sound counts
    // as heard from its first frame heard. False (the default) when the
    // output cannot: the worker then fades out and drops.
    virtual bool spliceAfterFade() { return false; }
    // Ends the stream; start() is needed before the next play().
    virtual void stop() = 0;
    // Lets go of the device; open() is needed before the next start().
    virtual void close() = 0;
    // True once the device has gone away (the sound server died, the stream
    // was killed). Outputs that cannot tell return false; the worker then
    // takes a device that takes nothing while it holds nothing as gone.
    virtual bool lost() { return false; }
    // True when what went is the whole connection (the sound server died or
    // quit), not only the stream: a server may answer again soon (a
    // restart). False (the default) when the output cannot tell.
    virtual bool serverLost() { return false; }
    // After serverLost(): opens the same kind of device again, no other (an
    // output that falls back to another device does not, while it waits for
    // its server to come back). The default is open().
    virtual bool reopen() { return open(); }
    // Why the last open() or start() failed, in the words of the library
    // behind the output (what the program tells the user on standard error);
    // empty when the output cannot tell.
    virtual std::string error() const { return {}; }
};

using AudioOutputFactory = std::function<std::unique_ptr<AudioOutput>()>;

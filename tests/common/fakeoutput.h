#pragma once
// A sound output for engine tests whose clock the test drives: nothing is
// "heard" until the test advances the clock, and everything heard is kept, so
// a test can compare it sample by sample with a straight decode. Like
// libout123 it does not wake the engine, which polls it.
#include "common/nulloutputbase.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct FakeOutputState
{
    std::mutex m;
    bool available = true; // open() succeeds
    bool opened = false;
    bool started = false;
    bool paused = false;
    bool keepsStreamWhenPaused = true; // false: as a sound server's stream, ended for a pause
    long rate = 0;
    int channels = 0;
    long capacityFrames = 4096;
    std::deque<int16_t> queued; // interleaved samples not yet heard
    std::vector<int16_t> heard; // everything the clock has played
    int opens = 0;              // calls of open(), successful or not
    int drops = 0;
    int pauses = 0;
    int starts = 0;
    long long written = 0; // frames taken by play()
    // drain() waits until the clock has played all that is queued, as a
    // device does; otherwise it returns at once.
    bool drainPlaysOut = false;
    size_t heardAtDrop = 0; // frames heard when drop() was last called

    // Plays up to frames frames of what is queued (nothing while paused).
    void advance(long frames)
    {
        std::lock_guard lk(m);
        if (!started || paused || channels == 0)
            return;
        const size_t n = std::min<size_t>(queued.size(), size_t(frames) * channels);
        heard.insert(heard.end(), queued.begin(), queued.begin() + long(n));
        queued.erase(queued.begin(), queued.begin() + long(n));
    }
    long queuedFrames()
    {
        std::lock_guard lk(m);
        return channels ? long(queued.size()) / channels : 0;
    }
    size_t heardFrames()
    {
        std::lock_guard lk(m);
        return channels ? heard.size() / channels : 0;
    }
    std::vector<int16_t> heardCopy()
    {
        std::lock_guard lk(m);
        return heard;
    }
    template <class F> auto with(F f)
    {
        std::lock_guard lk(m);
        return f(*this);
    }
};

class FakeOutput : public NullOutputBase
{
public:
    explicit FakeOutput(std::shared_ptr<FakeOutputState> s) : m_s(std::move(s)) {}

    bool open() override
    {
        std::lock_guard lk(m_s->m);
        ++m_s->opens;
        m_s->opened = m_s->available;
        return m_s->opened;
    }
    bool isOpen() const override
    {
        std::lock_guard lk(m_s->m);
        return m_s->opened;
    }
    bool start(long rate, int channels) override
    {
        std::lock_guard lk(m_s->m);
        if (!m_s->opened || !m_s->available)
            return false;
        m_s->started = true;
        m_s->paused = false;
        m_s->rate = rate;
        m_s->channels = channels;
        m_s->queued.clear();
        ++m_s->starts;
        return true;
    }
    size_t play(const int16_t *samples, size_t bytes) override
    {
        std::lock_guard lk(m_s->m);
        if (!m_s->started)
            return 0;
        m_s->paused = false;
        const size_t frameBytes = 2 * size_t(m_s->channels);
        const long room = m_s->capacityFrames - long(m_s->queued.size()) / m_s->channels;
        const size_t frames = std::min<size_t>(bytes / frameBytes, size_t(std::max(0L, room)));
        m_s->queued.insert(m_s->queued.end(), samples, samples + frames * m_s->channels);
        m_s->written += long(frames);
        return frames * frameBytes;
    }
    long queuedFrames() override { return m_s->queuedFrames(); }
    void drop() override
    {
        std::lock_guard lk(m_s->m);
        m_s->queued.clear();
        ++m_s->drops;
        m_s->heardAtDrop = m_s->channels ? m_s->heard.size() / size_t(m_s->channels) : 0;
    }
    void drain() override
    {
        std::unique_lock lk(m_s->m);
        while (m_s->drainPlaysOut && m_s->started && !m_s->paused && !m_s->queued.empty()) {
            lk.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            lk.lock();
        }
    }
    void pause() override
    {
        std::lock_guard lk(m_s->m);
        m_s->paused = true;
        ++m_s->pauses;
    }
    bool keepsStreamWhenPaused() const override
    {
        std::lock_guard lk(m_s->m);
        return m_s->keepsStreamWhenPaused;
    }
    void stop() override
    {
        std::lock_guard lk(m_s->m);
        m_s->queued.clear();
        m_s->started = false;
    }
    void close() override
    {
        std::lock_guard lk(m_s->m);
        m_s->queued.clear();
        m_s->started = false;
        m_s->opened = false;
    }

private:
    std::shared_ptr<FakeOutputState> m_s;
};

// Waits (in real time, up to a generous limit) until pred() holds.
inline bool waitUntil(const std::function<bool()> &pred,
                      std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

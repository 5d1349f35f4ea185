#include "engine/mp3engine.h"

#include "engine/enginelog.h"
#include "engine/engineworker.h"

#include <algorithm>
#include <exception>

// The engine in parts: this file turns the thirteen calls into commands
// (enginecommand.h) for the worker thread (engineworker.h), which plays the
// track decoder (trackdecoder.h) through the gain (gainramp.h) into the
// output; what vbmp3_getState reports is the published state
// (publishedstate.h).

Mp3Engine::Mp3Engine(AudioOutputFactory makeOutput) : m_makeOutput(std::move(makeOutput)) {}

Mp3Engine::~Mp3Engine()
{
    vbmp3_free();
}

int32_t Mp3Engine::vbmp3_init()
{
    if (!m_worker) {
        // A failure of any kind (no output, a thread that cannot be made, no
        // memory) is the call's failure, reported by its result as every
        // other call reports one; the engine stays without a worker.
        try {
            auto output = m_makeOutput ? m_makeOutput() : nullptr;
            if (!output)
                return 0;
            output->setBufferHint(m_option.value[0] / 100.0);
            EngineWorker::Settings settings;
            settings.volume[0] = m_volume[0];
            settings.volume[1] = m_volume[1];
            settings.rampMs = m_option.value[2];
            m_worker = std::make_unique<EngineWorker>(std::move(output), m_published, settings);
        } catch (const std::exception &e) {
            qCDebug(lcEngine, "init: %s", e.what());
            return 0;
        }
    }
    // Connecting to a sound server takes milliseconds the first window should
    // not wait for: the worker looks while the caller goes on, and a play
    // that comes first waits for it (and looks again when it found nothing).
    if (m_searchDeferred)
        m_searchOwed = true;
    else
        m_worker->post(EngineCommands::FindOutput{});
    return 1;
}

void Mp3Engine::findOutput()
{
    m_searchDeferred = false;
    if (m_searchOwed && m_worker)
        m_worker->post(EngineCommands::FindOutput{});
    m_searchOwed = false;
}

int32_t Mp3Engine::vbmp3_setVbmp3Option(const Vbmp3Option *option)
{
    if (!option)
        return 0;
    const auto &v = option->value;
    if (v[0] < 1 || v[0] > 100 || v[1] < 0 || v[1] > 64 || v[2] < 0 || v[2] > 100 || v[3] != 0)
        return 0;
    m_option = *option;
    if (m_worker)
        m_worker->post(EngineCommands::RampLength{v[2]});
    return 1;
}

int32_t Mp3Engine::vbmp3_getVolume(int32_t *first, int32_t *second)
{
    if (!m_worker)
        return 0;
    if (first)
        *first = m_volume[0];
    if (second)
        *second = m_volume[1];
    return 1;
}

void Mp3Engine::vbmp3_setVolume(int32_t first, int32_t second)
{
    m_volume[0] = std::clamp(first, 0, 100);
    m_volume[1] = std::clamp(second, 0, 100);
    if (m_worker)
        m_worker->post(EngineCommands::Volume{m_volume[0], m_volume[1]});
}

int32_t Mp3Engine::vbmp3_open(const char *fileName, Vbmp3TrackInfo *info)
{
    if (!m_worker || !fileName)
        return 0;
    m_trackOpen = false;
    m_lengthSec = 0;
    m_startSec = 0;
    m_albumAndTrackNumber = Vbmp3MoreTags{};
    // Stopped at once; the worker closes the old track before it opens.
    postAndShow(EngineCommands::Close{}, Vbmp3Stopped);
    const EngineReply reply = m_worker->call(EngineCommands::Open{fileName, m_option.value[1]});
    if (!reply.ok)
        return 0;
    m_trackOpen = true;
    m_lengthSec = reply.info.lengthSec;
    m_albumAndTrackNumber = reply.albumAndTrackNumber;
    if (info)
        *info = reply.info;
    return 1;
}

int32_t Mp3Engine::vbmp3_play()
{
    if (!m_worker || !m_trackOpen)
        return 0;
    if (!m_worker->call(EngineCommands::Play{m_startSec}).ok)
        return 0;
    m_startSec = 0;
    return 1;
}

void Mp3Engine::vbmp3_seek(int32_t seconds)
{
    if (!m_worker || !m_trackOpen)
        return;
    const int32_t to = std::clamp(seconds, 0, m_lengthSec);
    MutexLocker lock(m_published.mutex());
    const int32_t state = m_published.state();
    if (state == Vbmp3Stopped) {
        m_startSec = to;
        return;
    }
    m_published.show(state, to, m_worker->post(EngineCommands::Seek{to}));
}

int32_t Mp3Engine::vbmp3_getState(int32_t *position)
{
    const int32_t state = m_published.state();
    if (position)
        *position = state == Vbmp3Stopped ? 0 : m_published.positionSec();
    return state;
}

int64_t Mp3Engine::positionUs()
{
    return m_published.positionUs(PublishedState::Clock::now());
}

void Mp3Engine::postAndShow(const EngineCommand &command, int32_t shown, int32_t onlyFrom)
{
    if (!m_worker)
        return;
    MutexLocker lock(m_published.mutex());
    if (onlyFrom != kAnyState && m_published.state() != onlyFrom)
        return;
    const uint64_t id = m_worker->post(command);
    if (shown == Vbmp3Stopped)
        m_published.show(Vbmp3Stopped, 0, id);
    else
        m_published.showInPlace(shown, id);
}

void Mp3Engine::vbmp3_pause()
{
    postAndShow(EngineCommands::Pause{}, Vbmp3Paused, Vbmp3Playing);
}

void Mp3Engine::vbmp3_restart()
{
    postAndShow(EngineCommands::Restart{}, Vbmp3Playing, Vbmp3Paused);
}

void Mp3Engine::vbmp3_stop()
{
    m_startSec = 0;
    postAndShow(EngineCommands::Stop{}, Vbmp3Stopped);
}

void Mp3Engine::vbmp3_close()
{
    m_startSec = 0;
    m_trackOpen = false;
    m_lengthSec = 0;
    postAndShow(EngineCommands::Close{}, Vbmp3Stopped);
}

void Mp3Engine::vbmp3_free()
{
    // Closes as vbmp3_close does, then ends the worker once it has.
    Mp3Engine::vbmp3_close();
    m_worker.reset();
}

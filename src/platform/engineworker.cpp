#include "platform/engineworker.h"

#include "platform/enginelog.h"

#include <algorithm>
#include <chrono>

namespace {

// How long the worker sleeps while the output is full or draining. Short
// enough for the position to move smoothly, long enough not to spin.
constexpr auto kPollInterval = std::chrono::milliseconds(5);

} // namespace

EngineWorker::EngineWorker(std::unique_ptr<AudioOutput> output, PublishedState &published,
                           const Settings &settings)
    : m_published(published), m_output(std::move(output))
{
    m_gain.setVolume(settings.volume[0], settings.volume[1]);
    m_gain.settle();
    m_gain.setRampMs(settings.rampMs);
    m_thread = std::thread([this] { run(); });
}

EngineWorker::~EngineWorker()
{
    m_commands.post(EngineCommands::Quit{});
    m_thread.join();
}

void EngineWorker::run()
{
    while (!m_quit) {
        std::optional<CommandQueue::Clock::time_point> until;
        const bool pending = m_pendingTaken < m_pending.frames;
        if (m_mode == Mode::Draining || (m_mode == Mode::Playing && pending))
            until = CommandQueue::Clock::now() + kPollInterval;
        else if (m_mode == Mode::Playing)
            until = CommandQueue::Clock::now(); // decode on without waiting
        if (auto next = m_commands.take(until)) {
            m_handled = next->number;
            const EngineReply reply =
                std::visit([this](const auto &command) { return handle(command); }, next->command);
            m_commands.finish(next->number, reply);
            continue;
        }
        if (m_mode == Mode::Playing)
            step();
        else if (m_mode == Mode::Draining)
            finishIfDrained();
    }
}

EngineReply EngineWorker::handle(const EngineCommands::Open &command)
{
    closeTrack();
    EngineReply reply;
    reply.ok = m_track.open(command.path, command.preFrames);
    if (reply.ok) {
        reply.info = m_track.info();
        m_outputRate = m_track.rate();
        m_outputChannels = m_track.channels();
        beginRun(0);
    }
    return reply;
}

EngineReply EngineWorker::handle(const EngineCommands::Play &command)
{
    EngineReply reply;
    if (!m_track.isOpen())
        return reply;
    if (m_mode == Mode::Paused) {
        m_mode = Mode::Playing;
    } else if (m_mode == Mode::Idle) {
        // A device that was missing at start-up, or that went away, is
        // looked for again here.
        if (!m_output->isOpen())
            m_output->open();
        if (m_output->isOpen() && !m_output->start(m_outputRate, m_outputChannels)) {
            m_output->close();
            if (m_output->open() && !m_output->start(m_outputRate, m_outputChannels))
                m_output->close();
        }
        m_outputStarted = m_output->isOpen();
        if (!m_outputStarted) {
            qCInfo(lcEngine, "play: no output device");
            return reply;
        }
        const int64_t sample =
            std::min<int64_t>(int64_t(command.fromSec) * m_track.rate(), m_track.lengthSamples());
        m_track.seek(sample);
        beginRun(sample);
        m_mode = Mode::Playing;
        // Nothing is sounding yet, so there is nothing to ramp from.
        m_gain.settle();
    }
    reply.ok = true;
    m_published.report(Vbmp3Playing, static_cast<int32_t>(heardSample() / m_track.rate()),
                       m_handled);
    return reply;
}

EngineReply EngineWorker::handle(const EngineCommands::Pause &)
{
    if (m_mode != Mode::Playing && m_mode != Mode::Draining)
        return {};
    const int64_t heard = heardSample();
    m_output->drop();
    m_output->pause();
    // What was queued but not heard is gone; play on from the last sample
    // heard.
    m_track.seek(heard);
    beginRun(heard);
    m_mode = Mode::Paused;
    reportPosition();
    return {};
}

EngineReply EngineWorker::handle(const EngineCommands::Restart &)
{
    if (m_mode == Mode::Paused)
        m_mode = Mode::Playing;
    return {};
}

EngineReply EngineWorker::handle(const EngineCommands::Stop &)
{
    stopOutput();
    return {};
}

EngineReply EngineWorker::handle(const EngineCommands::Close &)
{
    closeTrack();
    return {};
}

EngineReply EngineWorker::handle(const EngineCommands::Seek &command)
{
    if (!m_track.isOpen() || m_mode == Mode::Idle)
        return {};
    if (m_mode != Mode::Paused)
        m_output->drop();
    beginRun(m_track.seek(int64_t(command.toSec) * m_track.rate()));
    if (m_mode == Mode::Draining)
        m_mode = Mode::Playing;
    return {};
}

EngineReply EngineWorker::handle(const EngineCommands::Volume &command)
{
    m_gain.setVolume(command.first, command.second);
    return {};
}

EngineReply EngineWorker::handle(const EngineCommands::RampLength &command)
{
    m_gain.setRampMs(command.milliseconds);
    return {};
}

EngineReply EngineWorker::handle(const EngineCommands::FindOutput &)
{
    EngineReply reply;
    reply.ok = m_output->isOpen() || m_output->open();
    if (!reply.ok)
        qCInfo(lcEngine, "no output device");
    return reply;
}

EngineReply EngineWorker::handle(const EngineCommands::Quit &)
{
    closeTrack();
    m_output->close();
    m_quit = true;
    return {};
}

void EngineWorker::stopOutput()
{
    if (m_outputStarted) {
        m_output->drop();
        m_output->stop();
        m_outputStarted = false;
    }
    m_mode = Mode::Idle;
    beginRun(0);
}

void EngineWorker::closeTrack()
{
    stopOutput();
    m_track.close();
}

void EngineWorker::beginRun(int64_t sample)
{
    m_runStart = sample;
    m_runWritten = 0;
    m_pending = {};
    m_pendingTaken = 0;
    m_drained = false;
}

int64_t EngineWorker::heardSample()
{
    const int64_t heard = m_runStart + m_runWritten - m_output->queuedFrames();
    return std::clamp<int64_t>(heard, m_runStart, m_track.lengthSamples());
}

void EngineWorker::reportPosition()
{
    const auto sec = static_cast<int32_t>(
        std::min<int64_t>(heardSample() / m_track.rate(), m_track.lengthSec()));
    m_published.reportPosition(sec, m_handled);
}

bool EngineWorker::followFormat(long rate, int channels)
{
    if (rate == m_outputRate && channels == m_outputChannels)
        return true;
    // The format changed inside the file: play out what came before, then
    // follow it. Positions stay in the first format's samples, as the
    // track's length is.
    m_output->drain();
    if (!m_output->start(rate, channels)) {
        qCInfo(lcEngine, "the output refused the track's new format, %ld Hz, %d channels", rate,
               channels);
        m_mode = Mode::Draining;
        return false;
    }
    m_outputRate = rate;
    m_outputChannels = channels;
    m_runStart = heardSample();
    m_runWritten = 0;
    return true;
}

void EngineWorker::step()
{
    if (m_pendingTaken == m_pending.frames) {
        const TrackDecoder::Chunk chunk = m_track.read();
        if (chunk.end) {
            // What was decodable has been played.
            m_mode = Mode::Draining;
            return;
        }
        if (chunk.frames == 0) {
            reportPosition();
            return;
        }
        if (!followFormat(chunk.rate, chunk.channels))
            return;
        m_gain.apply(chunk.samples, chunk.frames, chunk.channels, chunk.rate);
        m_pending = chunk;
        m_pendingTaken = 0;
    }
    const size_t frameBytes = 2 * static_cast<size_t>(m_pending.channels);
    // Asked before the write: an output that was full at the write may well
    // have drained by the time it returns.
    const bool heldNothing = m_output->queuedFrames() == 0;
    const size_t taken = m_output->play(m_pending.samples + m_pendingTaken * m_pending.channels,
                                        (m_pending.frames - m_pendingTaken) * frameBytes) /
                         frameBytes;
    m_pendingTaken += taken;
    m_runWritten += static_cast<int64_t>(taken);
    if (taken == 0 && heldNothing) {
        loseOutput();
        return;
    }
    reportPosition();
}

void EngineWorker::loseOutput()
{
    // Nothing taken although nothing was queued: the device is gone. End the
    // track rather than wait for it forever.
    qCInfo(lcEngine, "the output took nothing while holding nothing: device lost");
    m_output->close();
    m_outputStarted = false;
    m_mode = Mode::Idle;
    m_published.reportLost();
}

void EngineWorker::finishIfDrained()
{
    if (m_output->queuedFrames() > 0) {
        reportPosition();
        return;
    }
    if (!m_drained) {
        m_output->drain();
        m_drained = true;
    }
    // A call that is still on its way (a seek, a pause) is carried out first.
    if (!m_published.report(Vbmp3Stopped, 0, m_handled))
        return;
    m_output->stop();
    m_outputStarted = false;
    m_mode = Mode::Idle;
    beginRun(0);
}

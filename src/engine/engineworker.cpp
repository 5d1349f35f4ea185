#include "engine/engineworker.h"

#include "engine/enginelog.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <pthread.h>
#include <thread>

namespace {

using Clock = CommandQueue::Clock;

// How long the worker sleeps while an output that does not wake it is full
// or draining. Short enough for the position to move smoothly, long enough
// not to spin.
constexpr auto kPollInterval = std::chrono::milliseconds(5);
// How long a sound server that died while a track played (restarted by an
// update, killed) is waited for before the track ends as stopped, and how
// often it is asked for in that time.
constexpr auto kServerReturnLimit = std::chrono::seconds(3);
constexpr auto kServerReturnPoll = std::chrono::milliseconds(200);
// How often a command is looked for while the server is waited for.
constexpr auto kCommandCheck = std::chrono::milliseconds(10);
// The longest the worker sleeps while playing an output that wakes it.
constexpr auto kLongestSleep = std::chrono::seconds(1);
// How long after the next whole second should have been heard the worker
// wakes to report it. The sound server's idea of what has been heard moves in
// steps (a PipeWire quantum is some 20 ms): waking just after the second
// often finds it not yet heard, and costs a second wake-up a few ms later.
// The progress tick reads the position every 100 ms, so this is not seen.
constexpr int64_t kPositionLateUs = 50'000;

} // namespace

EngineWorker::EngineWorker(std::unique_ptr<AudioOutput> output, PublishedState &published,
                           const Settings &settings)
    : m_published(published), m_output(std::move(output))
{
    m_volume[0] = settings.volume[0];
    m_volume[1] = settings.volume[1];
    m_gain.setVolume(m_volume[0], m_volume[1]);
    m_gain.settle();
    m_gain.setRampMs(settings.rampMs);
    m_output->setWakeup([this] { m_commands.wake(); });
    m_thread = std::thread([this] { run(); });
}

EngineWorker::~EngineWorker()
{
    m_commands.post(EngineCommands::Quit{});
    m_thread.join();
}

void EngineWorker::run()
{
    // Named for top -H, a debugger and the benchmarks' per-thread counts.
    pthread_setname_np(pthread_self(), "vexa-decoder");
    while (!m_quit) {
        if (auto next = m_commands.take(nextWake())) {
            m_handled = next->number;
            const EngineReply reply =
                std::visit([this](const auto &command) { return handle(command); }, next->command);
            m_commands.finish(*next, reply);
            continue;
        }
        if (m_mode == Mode::Playing)
            step();
        else if (m_mode == Mode::Draining)
            finishIfDrained();
    }
}

std::optional<CommandQueue::Clock::time_point> EngineWorker::nextWake()
{
    const auto now = Clock::now();
    if (m_mode == Mode::Playing && !m_outputFull)
        return now; // decode on without waiting
    if (m_mode != Mode::Playing && m_mode != Mode::Draining)
        return std::nullopt; // until a command
    if (!m_output->wakes())
        return now + kPollInterval;
    // The output wakes the worker when it wants more sound or has drained;
    // besides that only the position needs it, when the next whole second is
    // heard, and the end, when the last sound is.
    const long rate = m_track.rate();
    const int64_t heard = heardFrame();
    int64_t sleepUs = (rate - heard % rate) * 1'000'000 / rate + kPositionLateUs;
    if (m_mode == Mode::Draining)
        sleepUs = std::min<int64_t>(
            sleepUs, std::max(1L, m_output->queuedFrames()) * 1'000'000 / rate + 1000);
    return now + std::min<Clock::duration>(std::chrono::microseconds(sleepUs), kLongestSleep);
}

EngineReply EngineWorker::handle(const EngineCommands::Open &command)
{
    closeTrack();
    EngineReply reply;
    reply.ok = m_track.open(command.path, command.preFrames);
    if (!reply.ok)
        qCWarning(lcFailure, "cannot open %s: %s", command.path.c_str(), m_track.error().c_str());
    if (reply.ok) {
        reply.info = m_track.info();
        reply.albumAndTrackNumber = m_track.albumAndTrackNumber();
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
        if (!resume())
            return reply;
    } else if (m_mode == Mode::Idle) {
        if (!startOutput())
            return reply;
        const int64_t frame =
            std::min<int64_t>(int64_t(command.fromSec) * m_track.rate(), m_track.lengthFrames());
        m_track.seek(frame);
        beginRun(frame);
        m_mode = Mode::Playing;
        // The sound rises from silence over the ramp, so that a track that
        // does not start at zero starts without a click.
        m_gain.silence();
    }
    reply.ok = true;
    m_published.report(Vbmp3Playing, heard(), m_handled);
    return reply;
}

bool EngineWorker::startOutput()
{
    // A device that was missing at start-up, or that went away, is looked
    // for again here.
    if (!m_output->isOpen() || m_output->lost())
        m_output->open();
    if (m_output->isOpen() && !m_output->start(m_outputRate, m_outputChannels)) {
        m_output->close();
        if (m_output->open() && !m_output->start(m_outputRate, m_outputChannels))
            m_output->close();
    }
    m_outputStarted = m_output->isOpen();
    if (!m_outputStarted) {
        const std::string why = m_output->error();
        qCWarning(lcFailure, "cannot play: %s", why.empty() ? "no output device" : why.c_str());
        return false;
    }
    applyVolume();
    return true;
}

bool EngineWorker::resume()
{
    // A pause that ended the stream leaves a new one to make; otherwise the
    // paused stream is checked first. A sound server that died during the
    // pause is seen by libpulse's thread only once it runs, which on a busy
    // machine may be after the resume has come: a flush of the paused stream
    // (nothing is queued) is a round trip, after which the output knows.
    // Trusted unasked, a dead stream would take the resumed sound and then
    // end the track as lost.
    bool reopen = !m_outputStarted;
    if (!reopen) {
        m_output->drop();
        reopen = m_output->lost();
        if (reopen)
            qCInfo(lcEngine, "resume: the output was lost while paused; opening it again");
    }
    if (reopen) {
        // A new stream (on a new device, if the old one went away), from
        // the same frame.
        if (!startOutput()) {
            loseOutput();
            return false;
        }
        beginRun(m_runStart);
    }
    m_mode = Mode::Playing;
    m_gain.silence();
    return true;
}

EngineReply EngineWorker::handle(const EngineCommands::Pause &)
{
    if (m_mode != Mode::Playing && m_mode != Mode::Draining)
        return {};
    const int64_t heard = fadeOutput();
    m_output->drop();
    m_output->pause();
    if (!m_output->keepsStreamWhenPaused()) {
        m_output->stop();
        m_outputStarted = false;
    }
    // What was queued but not heard is gone; play on from the last frame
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
        resume();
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
    qCDebug(lcEngine, "seek to %d s (mode %d)", command.toSec, int(m_mode));
    if (!m_track.isOpen() || m_mode == Mode::Idle)
        return {};
    // An output that can put the new sound right after the fade (and count
    // it from there) plays on; any other fades out, then drops.
    if (m_mode != Mode::Paused &&
        !(m_mode == Mode::Playing && m_outputStarted && m_output->spliceAfterFade())) {
        fadeOutput();
        m_output->drop();
    }
    beginRun(m_track.seek(int64_t(command.toSec) * m_track.rate()));
    // Out of the old place over a fade, into the new one over a ramp.
    m_gain.silence();
    if (m_mode == Mode::Draining)
        m_mode = Mode::Playing;
    m_outputFull = false;
    return {};
}

EngineReply EngineWorker::handle(const EngineCommands::Volume &command)
{
    m_volume[0] = command.first;
    m_volume[1] = command.second;
    applyVolume();
    return {};
}

void EngineWorker::applyVolume()
{
    // An output with a large buffer applies the gain itself, to what it holds
    // too, so that a move of the slider is heard soon rather than once the
    // buffer has played; otherwise the gain scales what is written. Either
    // way the volume is this run's own, on the samples: never the sound
    // server's stream volume, which the server may keep for other programs.
    // The worker's gain then only ramps the sound in after silence.
    if (m_output->setGain(GainRamp::gainForVolume(m_volume[0]),
                          GainRamp::gainForVolume(m_volume[1]), m_gain.rampMs())) {
        m_gain.setVolume(100, 100);
    } else {
        m_gain.setVolume(m_volume[0], m_volume[1]);
    }
}

EngineReply EngineWorker::handle(const EngineCommands::RampLength &command)
{
    m_gain.setRampMs(command.milliseconds);
    applyVolume();
    return {};
}

int64_t EngineWorker::fadeOutput()
{
    const int64_t heard = heardFrame();
    if (!m_outputStarted || (m_mode != Mode::Playing && m_mode != Mode::Draining))
        return heard;
    const long tail = m_output->fadeOut();
    if (tail >= 0)
        return std::min(heard + tail, m_runStart + m_runWritten);
    if (m_gain.rampMs() == 0)
        return heard;
    // The output cannot change what it holds: fade out the sound that comes
    // next and let all of it play out, so the sound ends at silence rather
    // than where the drop cuts it. The sound that comes next is what is left
    // of the chunk being played, and after it as much of the track as the
    // fade needs (the decoder is moved again after the drop, or the run
    // ends).
    const auto channels = static_cast<size_t>(m_outputChannels);
    const size_t want = size_t(m_gain.rampMs()) * size_t(m_outputRate) / 1000;
    std::vector<int16_t> fade;
    fade.reserve(want * channels);
    const auto add = [&](const int16_t *samples, size_t frames) {
        const size_t n = std::min(frames, want - fade.size() / channels);
        fade.insert(fade.end(), samples, samples + n * channels);
        return n;
    };
    if (m_pendingTaken < m_pending.frames)
        m_pendingTaken +=
            add(m_pending.samples + m_pendingTaken * channels, m_pending.frames - m_pendingTaken);
    while (fade.size() < want * channels && !m_endAfterBatch) {
        const TrackDecoder::Chunk chunk = nextChunk();
        if (chunk.end || chunk.frames == 0 || chunk.rate != m_outputRate ||
            chunk.channels != m_outputChannels)
            break;
        m_gain.apply(chunk.samples, chunk.frames, chunk.channels, chunk.rate);
        add(chunk.samples, chunk.frames);
    }
    // A straight line down to silence at the last frame, however many
    // frames there are.
    const size_t frames = fade.size() / channels;
    for (size_t i = 0; i < frames; ++i) {
        const double g = double(frames - 1 - i) / double(frames);
        for (size_t c = 0; c < channels; ++c)
            fade[i * channels + c] = int16_t(std::lround(fade[i * channels + c] * g));
    }
    const size_t frameBytes = 2 * channels;
    // An output that does not wait for room takes the rest once it has
    // played some: a fade cut short would end in a step.
    size_t taken = 0;
    for (int tries = 0; taken < frames && tries < 100; ++tries) {
        const size_t n =
            m_output->play(fade.data() + taken * channels, (frames - taken) * frameBytes) /
            frameBytes;
        taken += n;
        if (n == 0)
            std::this_thread::sleep_for(kPollInterval);
    }
    m_runWritten += int64_t(taken);
    m_output->endOfStream();
    m_output->drain();
    return std::clamp<int64_t>(m_runStart + m_runWritten - m_output->queuedFrames(), heard,
                               m_track.lengthFrames());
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
        fadeOutput();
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

void EngineWorker::beginRun(int64_t frame)
{
    m_runStart = frame;
    m_runWritten = 0;
    m_runHeard = frame;
    m_pending = {};
    m_pendingTaken = 0;
    m_carried = false;
    m_endAfterBatch = false;
    m_outputFull = false;
    m_endSent = false;
    m_drained = false;
}

int64_t EngineWorker::heardFrame()
{
    // What has been heard stays heard. An output that has just been lost may
    // no longer know its own timing and count all it took as still to come
    // (libpulse has no latency for a failed stream): a pause carried out
    // after the sound server died would otherwise go back to the run's start,
    // and the resume play the track again from there.
    const int64_t heard = m_runStart + m_runWritten - m_output->queuedFrames();
    m_runHeard = std::clamp<int64_t>(std::max(heard, m_runHeard), m_runStart,
                                     std::max(m_runStart, m_track.lengthFrames()));
    return m_runHeard;
}

PublishedState::Heard EngineWorker::heard()
{
    const int64_t rate = m_track.rate();
    const int64_t frame = heardFrame();
    const int64_t written = std::min(m_runStart + m_runWritten, m_track.lengthFrames());
    PublishedState::Heard h;
    h.sec = static_cast<int32_t>(std::min<int64_t>(frame / rate, m_track.lengthSec()));
    h.us = frame * 1'000'000 / rate;
    h.writtenUs = written * 1'000'000 / rate;
    h.advancing = m_outputStarted && (m_mode == Mode::Playing || m_mode == Mode::Draining);
    return h;
}

void EngineWorker::reportPosition()
{
    m_published.reportPosition(heard(), m_handled);
}

bool EngineWorker::followFormat(long rate, int channels)
{
    if (rate == m_outputRate && channels == m_outputChannels)
        return true;
    // The format changed inside the file: play out what came before, then
    // follow it. Positions stay in the first format's samples, as the
    // track's length is. This waits for the sound queued before the change,
    // which is rare enough not to be worth a state of its own.
    m_output->endOfStream();
    m_output->drain();
    if (!m_output->start(rate, channels)) {
        qCInfo(lcEngine, "the output refused the track's new format, %ld Hz, %d channels", rate,
               channels);
        enterDraining();
        return false;
    }
    m_outputRate = rate;
    m_outputChannels = channels;
    m_runStart = heardFrame();
    m_runWritten = 0;
    m_runHeard = m_runStart;
    return true;
}

void EngineWorker::step()
{
    if (m_pendingTaken == m_pending.frames) {
        if (m_endAfterBatch) {
            enterDraining();
            return;
        }
        const TrackDecoder::Chunk chunk = nextChunk();
        if (chunk.end) {
            enterDraining();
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
        gatherBatch();
    }
    const size_t frameBytes = 2 * static_cast<size_t>(m_pending.channels);
    const size_t offered = m_pending.frames - m_pendingTaken;
    // Asked before the write: an output that was full at the write may well
    // have drained by the time it returns.
    const bool heldNothing = m_output->queuedFrames() == 0;
    const size_t taken = m_output->play(m_pending.samples + m_pendingTaken * m_pending.channels,
                                        offered * frameBytes) /
                         frameBytes;
    m_pendingTaken += taken;
    m_runWritten += static_cast<int64_t>(taken);
    m_outputFull = taken < offered;
    // An output that wakes the worker says when it is gone; one that does
    // not is gone when it takes nothing while it holds nothing.
    if (taken == 0 && (m_output->lost() || (!m_output->wakes() && heldNothing))) {
        loseOutputUnlessAsked();
        return;
    }
    reportPosition();
}

TrackDecoder::Chunk EngineWorker::nextChunk()
{
    if (!m_carried)
        return m_track.read();
    m_carried = false;
    TrackDecoder::Chunk chunk = m_carriedChunk;
    chunk.samples = m_carry.data();
    return chunk;
}

void EngineWorker::gatherBatch()
{
    // Every play() takes the output's lock and may wake its thread: decode
    // as much as the output has room for, and hand it over at once.
    const size_t want = std::min(m_output->writableFrames(), size_t(m_pending.rate) / 2);
    if (want <= m_pending.frames)
        return;
    const auto channels = static_cast<size_t>(m_pending.channels);
    m_batch.assign(m_pending.samples, m_pending.samples + m_pending.frames * channels);
    size_t frames = m_pending.frames;
    while (frames < want) {
        const TrackDecoder::Chunk chunk = m_track.read();
        if (chunk.end) {
            m_endAfterBatch = true;
            break;
        }
        if (chunk.frames == 0)
            break;
        if (chunk.rate != m_pending.rate || chunk.channels != m_pending.channels) {
            // Another format: it is played, and followed, after this batch.
            m_carry.assign(chunk.samples,
                           chunk.samples + chunk.frames * static_cast<size_t>(chunk.channels));
            m_carriedChunk = chunk;
            m_carried = true;
            break;
        }
        m_gain.apply(chunk.samples, chunk.frames, chunk.channels, chunk.rate);
        m_batch.insert(m_batch.end(), chunk.samples, chunk.samples + chunk.frames * channels);
        frames += chunk.frames;
    }
    m_pending.samples = m_batch.data();
    m_pending.frames = frames;
}

void EngineWorker::enterDraining()
{
    // What was decodable has been written: let the output play all of it
    // out now, rather than leave the end below its start threshold.
    m_mode = Mode::Draining;
    if (!m_endSent) {
        m_output->endOfStream();
        m_endSent = true;
    }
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

void EngineWorker::loseOutputUnlessAsked()
{
    // A command posted before the loss was seen comes first: on a busy
    // machine the user may have paused, and the server died, before this
    // thread got to either. The pause then keeps the place heard (what the
    // server had played stays counted), and the resume reopens the output
    // there; ended here, the track would stop although the user paused it.
    // A command that leaves the track playing brings the worker back here.
    if (m_commands.pending())
        return;
    if ((m_mode == Mode::Playing || m_mode == Mode::Draining) && m_output->serverLost() &&
        playOnAfterLoss())
        return;
    loseOutput();
}

bool EngineWorker::playOnAfterLoss()
{
    // As a loss while paused does: what the server had played stays heard
    // (the output keeps what was unheard at the loss), and a new stream
    // plays on from there, rising from silence.
    const int64_t heard = heardFrame();
    m_output->close();
    m_outputStarted = false;
    const auto until = Clock::now() + kServerReturnLimit;
    for (;;) {
        if (m_output->reopen() && m_output->start(m_outputRate, m_outputChannels))
            break;
        m_output->close();
        // A command given meanwhile (a stop, a pause, the end of the
        // program) is not kept waiting: the loss is taken as before.
        if (!waitForServer(std::min(Clock::now() + kServerReturnPoll, until)))
            return false;
        if (Clock::now() >= until)
            return false;
    }
    qCInfo(lcEngine, "the output was lost while playing; playing on from frame %lld",
           static_cast<long long>(heard));
    m_outputStarted = true;
    applyVolume();
    m_track.seek(heard);
    beginRun(heard);
    m_mode = Mode::Playing;
    m_gain.silence();
    return true;
}

bool EngineWorker::waitForServer(Clock::time_point until)
{
    while (Clock::now() < until) {
        if (m_commands.pending())
            return false;
        std::this_thread::sleep_for(kCommandCheck);
    }
    return !m_commands.pending();
}

void EngineWorker::finishIfDrained()
{
    if (m_output->lost()) {
        loseOutputUnlessAsked();
        return;
    }
    if (m_output->queuedFrames() > 0) {
        reportPosition();
        return;
    }
    if (!m_drained) {
        m_output->drain();
        m_drained = true;
    }
    // A call that is still on its way (a seek, a pause) is carried out first.
    if (!m_published.report(Vbmp3Stopped, {}, m_handled))
        return;
    m_output->stop();
    m_outputStarted = false;
    m_mode = Mode::Idle;
    beginRun(0);
}

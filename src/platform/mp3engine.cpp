#include "platform/mp3engine.h"

#include "platform/out123output.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <mpg123.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct MpgDeleter
{
    void operator()(mpg123_handle *h) const { mpg123_delete(h); }
};
using MpgHandle = std::unique_ptr<mpg123_handle, MpgDeleter>;

class UniqueFd
{
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    ~UniqueFd() { reset(); }
    int get() const { return m_fd; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

// Reads the open file for libmpg123 through a buffer: the decoder asks for a
// few hundred bytes at a time, and a system call for each costs more than the
// copy.
class BufferedReader
{
public:
    explicit BufferedReader(int fd) : m_fd(fd), m_buf(64 * 1024) {}

    static ssize_t read(void *self, void *dest, size_t n)
    {
        return static_cast<BufferedReader *>(self)->readSome(static_cast<char *>(dest), n);
    }
    static off_t seek(void *self, off_t offset, int whence)
    {
        return static_cast<BufferedReader *>(self)->seekTo(offset, whence);
    }

private:
    ssize_t readSome(char *dest, size_t n)
    {
        size_t done = 0;
        while (done < n) {
            if (m_at == m_end) {
                const ssize_t got = ::read(m_fd, m_buf.data(), m_buf.size());
                if (got < 0)
                    return done ? ssize_t(done) : -1;
                if (got == 0)
                    break;
                m_filePos += got;
                m_at = 0;
                m_end = size_t(got);
            }
            const size_t k = std::min(n - done, m_end - m_at);
            std::memcpy(dest + done, m_buf.data() + m_at, k);
            m_at += k;
            done += k;
        }
        return ssize_t(done);
    }
    off_t seekTo(off_t offset, int whence)
    {
        // The position the decoder sees is the file's less what is still
        // buffered.
        const off_t current = m_filePos - off_t(m_end - m_at);
        off_t target = offset;
        if (whence == SEEK_CUR)
            target = current + offset;
        else if (whence == SEEK_END)
            return dropAndSeek(offset, SEEK_END);
        const off_t bufStart = m_filePos - off_t(m_end);
        if (target >= bufStart && target <= m_filePos) {
            m_at = size_t(target - bufStart);
            return target;
        }
        return dropAndSeek(target, SEEK_SET);
    }
    off_t dropAndSeek(off_t offset, int whence)
    {
        const off_t r = ::lseek(m_fd, offset, whence);
        m_at = m_end = 0;
        if (r >= 0)
            m_filePos = r;
        return r;
    }

    int m_fd;
    std::vector<char> m_buf;
    size_t m_at = 0;
    size_t m_end = 0;
    off_t m_filePos = 0; // the file offset just past the buffer's end
};

// How long the worker sleeps while the output is full or draining. Short
// enough for the position to move smoothly, long enough not to spin.
constexpr auto kPollInterval = std::chrono::milliseconds(5);
// Bytes of junk the decoder skips looking for the next frame before it gives
// up on the rest of the file.
constexpr long kResyncLimit = 64 * 1024;
// Reads in a row that bring no sound before the rest of a file is given up.
constexpr int kMaxEmptyReads = 64;

// Cubic: even steps in loudness across the slider, 0 silent, 100 unchanged.
double gainForVolume(int32_t v)
{
    const double x = std::clamp(v, 0, 100) / 100.0;
    return x * x * x;
}

// Copies UTF-8 text into a fixed record field, cut at a character boundary.
void copyText(char (&dest)[128], const char *src, size_t len)
{
    std::memset(dest, 0, sizeof dest);
    size_t n = std::min(len, sizeof dest - 1);
    while (n > 0 && n < len && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy(dest, src, n);
}

// ID3v1 fields are Latin-1, padded with spaces or zeros.
std::string latin1ToUtf8(const char *s, size_t max)
{
    std::string out;
    for (size_t i = 0; i < max && s[i]; ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

void fillText(char (&dest)[128], const mpg123_string *v2, const char *v1, size_t v1len)
{
    if (v2 && v2->p && v2->fill > 1) {
        copyText(dest, v2->p, std::strlen(v2->p));
    } else if (v1) {
        const std::string s = latin1ToUtf8(v1, v1len);
        copyText(dest, s.data(), s.size());
    }
}

} // namespace

struct Mp3Engine::Worker
{
    enum class Cmd
    {
        Open,
        Play,
        Pause,
        Restart,
        Stop,
        Close,
        Seek,
        Volume,
        Probe,
        Quit
    };
    struct Command
    {
        Cmd cmd = Cmd::Volume;
        uint64_t seq = 0;
        std::string file;
        int64_t seconds = 0;
    };
    enum class Mode
    {
        Idle,
        Playing,
        Draining,
        Paused
    };

    explicit Worker(Mp3Engine &engine, std::unique_ptr<AudioOutput> output,
                    const Vbmp3Option &option)
        : e(engine), opt(option), out(std::move(output))
    {}

    // --- shared with the calling thread, under m ---
    Mp3Engine &e;
    std::mutex m;
    std::condition_variable wake;    // the worker has something to do
    std::condition_variable replied; // a command has been carried out
    std::deque<Command> queue;
    uint64_t posted = 0;
    uint64_t done = 0;
    bool replyOk = false;
    Vbmp3TrackInfo replyInfo;
    Vbmp3Option opt;
    int32_t volume[2] = {100, 100};

    // --- the worker's own ---
    std::unique_ptr<AudioOutput> out;
    MpgHandle mh;
    UniqueFd fd;
    std::unique_ptr<BufferedReader> reader;
    bool trackOpen = false;
    long rate = 0;    // the track's first format: positions and length
    long outRate = 0; // what the output was started with
    int channels = 0;
    int emptyReads = 0;
    int64_t lengthSamples = 0;
    int32_t lengthSec = 0;
    bool outputStarted = false;
    Mode mode = Mode::Idle;
    // The decoder sample at which the current output run began and the
    // frames written in it: heard = runStart + runWritten - queued.
    int64_t runStart = 0;
    int64_t runWritten = 0;
    std::vector<int16_t> buf;
    size_t pendOffset = 0; // bytes of buf already taken by the output
    size_t pendBytes = 0;  // bytes of buf still to give it
    // A format change that the decoder announced together with the last
    // bytes of the old format: it takes effect once those have been played.
    bool formatPending = false;
    long pendingRate = 0;
    int pendingChannels = 0;
    bool drained = false;
    double gain[2] = {1.0, 1.0};
    double target[2] = {1.0, 1.0};
    int rampMs = 5;

    std::thread thread;

    // Called from the calling thread with m held.
    uint64_t postLocked(Cmd cmd, int64_t seconds = 0, std::string file = {})
    {
        Command c{cmd, ++posted, std::move(file), seconds};
        queue.push_back(std::move(c));
        wake.notify_one();
        return posted;
    }
    void waitLocked(std::unique_lock<std::mutex> &lk, uint64_t seq)
    {
        replied.wait(lk, [&] { return done >= seq; });
    }

    void run();
    void handle(const Command &c);
    void doOpen(const std::string &file);
    void doPlay(int64_t seconds);
    void doPause();
    void doStop();
    void doClose();
    void doSeek(int64_t seconds);
    void step();
    bool followFormat(long newRate, int newChannels);
    void finishIfDrained();
    void applyGain(int16_t *samples, size_t frames);
    int64_t heardSample();
    void publishPosition();
    void setState(int32_t state, int32_t positionSec)
    {
        std::lock_guard lk(m);
        e.setStateLocked(state, positionSec);
    }
    void resetRun(int64_t sample)
    {
        runStart = sample;
        runWritten = 0;
        pendBytes = pendOffset = 0;
        drained = false;
    }
};

void Mp3Engine::Worker::run()
{
    for (;;) {
        Command c;
        bool have = false;
        {
            std::unique_lock lk(m);
            if (queue.empty()) {
                if (mode == Mode::Draining || (mode == Mode::Playing && pendBytes > 0))
                    wake.wait_for(lk, kPollInterval);
                else if (mode != Mode::Playing)
                    wake.wait(lk, [&] { return !queue.empty(); });
            }
            if (!queue.empty()) {
                c = std::move(queue.front());
                queue.pop_front();
                have = true;
            }
        }
        if (have) {
            handle(c);
            std::lock_guard lk(m);
            done = c.seq;
            replied.notify_all();
            if (c.cmd == Cmd::Quit)
                return;
            continue;
        }
        if (mode == Mode::Playing)
            step();
        else if (mode == Mode::Draining)
            finishIfDrained();
    }
}

void Mp3Engine::Worker::handle(const Command &c)
{
    switch (c.cmd) {
    case Cmd::Open:
        doOpen(c.file);
        break;
    case Cmd::Play:
        doPlay(c.seconds);
        break;
    case Cmd::Pause:
        doPause();
        break;
    case Cmd::Restart:
        if (mode == Mode::Paused)
            mode = Mode::Playing;
        break;
    case Cmd::Stop:
        doStop();
        break;
    case Cmd::Close:
        doClose();
        break;
    case Cmd::Seek:
        doSeek(c.seconds);
        break;
    case Cmd::Volume: {
        std::lock_guard lk(m);
        target[0] = gainForVolume(volume[0]);
        target[1] = gainForVolume(volume[1]);
        rampMs = opt.value[2];
        break;
    }
    case Cmd::Probe: {
        const bool found = out->isOpen() || out->open();
        std::lock_guard lk(m);
        replyOk = found;
        break;
    }
    case Cmd::Quit:
        doClose();
        if (out)
            out->close();
        break;
    }
}

void Mp3Engine::Worker::doOpen(const std::string &file)
{
    doClose();
    Vbmp3TrackInfo info;
    bool ok = false;
    const auto reply = [&] {
        std::lock_guard lk(m);
        replyOk = ok;
        replyInfo = info;
    };

    // Only regular files: a FIFO or a device could block or have side effects
    // as soon as it is opened, so look before opening, and check again after.
    struct stat st
    {
    };
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        reply();
        return;
    }
    fd.reset(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        fd.reset();
        reply();
        return;
    }

    int err = MPG123_OK;
    mh.reset(mpg123_new(nullptr, &err));
    if (!mh) {
        fd.reset();
        reply();
        return;
    }
    int prefr = 10;
    {
        std::lock_guard lk(m);
        prefr = opt.value[1];
    }
    mpg123_param(mh.get(), MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.);
    mpg123_param(mh.get(), MPG123_PREFRAMES, prefr, 0.);
    mpg123_param(mh.get(), MPG123_RESYNC_LIMIT, kResyncLimit, 0.);
    // Native rate and channels, always 16-bit: the output follows the file.
    mpg123_format_none(mh.get());
    const long *rates = nullptr;
    size_t nrates = 0;
    mpg123_rates(&rates, &nrates);
    for (size_t i = 0; i < nrates; ++i)
        mpg123_format(mh.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);

    int encoding = 0;
    reader = std::make_unique<BufferedReader>(fd.get());
    mpg123_replace_reader_handle(mh.get(), &BufferedReader::read, &BufferedReader::seek, nullptr);
    if (mpg123_open_handle(mh.get(), reader.get()) != MPG123_OK ||
        mpg123_scan(mh.get()) != MPG123_OK ||
        mpg123_getformat(mh.get(), &rate, &channels, &encoding) != MPG123_OK || rate <= 0 ||
        channels < 1 || channels > 2) {
        doClose();
        reply();
        return;
    }
    outRate = rate;
    formatPending = false;
    lengthSamples = mpg123_length(mh.get());
    if (lengthSamples <= 0) {
        doClose();
        reply();
        return;
    }
    mpg123_seek(mh.get(), 0, SEEK_SET);
    lengthSec = static_cast<int32_t>(std::min<int64_t>(lengthSamples / rate, INT32_MAX));

    mpg123_id3v1 *v1 = nullptr;
    mpg123_id3v2 *v2 = nullptr;
    if (mpg123_meta_check(mh.get()) & MPG123_ID3 && mpg123_id3(mh.get(), &v1, &v2) == MPG123_OK) {
        fillText(info.text1, v2 ? v2->title : nullptr, v1 ? v1->title : nullptr, 30);
        fillText(info.text2, v2 ? v2->artist : nullptr, v1 ? v1->artist : nullptr, 30);
    }
    info.int1 = static_cast<int32_t>(rate);
    info.int2 = channels;
    const double seconds = double(lengthSamples) / rate;
    info.int3 = static_cast<int32_t>(std::lround(double(st.st_size) * 8.0 / seconds / 1000.0));
    info.lengthSec = lengthSec;

    buf.assign(std::max<size_t>(mpg123_outblock(mh.get()), 4608) / sizeof(int16_t), 0);
    trackOpen = true;
    resetRun(0);
    ok = true;
    reply();
}

void Mp3Engine::Worker::doPlay(int64_t seconds)
{
    bool ok = false;
    if (trackOpen && (mode == Mode::Playing || mode == Mode::Draining)) {
        ok = true;
    } else if (trackOpen && mode == Mode::Paused) {
        mode = Mode::Playing;
        ok = true;
    } else if (trackOpen) {
        // A device that was missing at start-up, or that went away, is
        // looked for again here.
        if (!out->isOpen())
            out->open();
        if (out->isOpen() && !out->start(outRate, channels)) {
            out->close();
            if (out->open() && !out->start(outRate, channels))
                out->close();
        }
        outputStarted = out->isOpen();
        if (outputStarted) {
            const int64_t sample = std::min<int64_t>(seconds * rate, lengthSamples);
            mpg123_seek(mh.get(), sample, SEEK_SET);
            resetRun(sample);
            mode = Mode::Playing;
            // Nothing is sounding yet, so there is nothing to ramp from.
            gain[0] = target[0];
            gain[1] = target[1];
            ok = true;
        }
    }
    std::lock_guard lk(m);
    replyOk = ok;
    if (ok)
        e.setStateLocked(mode == Mode::Paused ? Vbmp3Paused : Vbmp3Playing,
                         static_cast<int32_t>(runStart / rate));
}

int64_t Mp3Engine::Worker::heardSample()
{
    const int64_t heard = runStart + runWritten - out->queuedFrames();
    return std::clamp<int64_t>(heard, runStart, lengthSamples);
}

void Mp3Engine::Worker::publishPosition()
{
    const auto sec = static_cast<int32_t>(std::min<int64_t>(heardSample() / rate, lengthSec));
    std::lock_guard lk(m);
    // A command still waiting may already have set what the caller expects
    // (a seek target, a stop); it wins.
    if (queue.empty())
        e.m_positionSec.store(sec);
}

void Mp3Engine::Worker::doPause()
{
    if (mode != Mode::Playing && mode != Mode::Draining)
        return;
    const int64_t heard = heardSample();
    out->drop();
    out->pause();
    // What was queued but not heard is gone; play on from the last sample
    // heard.
    mpg123_seek(mh.get(), heard, SEEK_SET);
    resetRun(heard);
    mode = Mode::Paused;
    std::lock_guard lk(m);
    if (queue.empty())
        e.m_positionSec.store(static_cast<int32_t>(std::min<int64_t>(heard / rate, lengthSec)));
}

void Mp3Engine::Worker::doStop()
{
    if (outputStarted) {
        out->drop();
        out->stop();
        outputStarted = false;
    }
    mode = Mode::Idle;
    resetRun(0);
}

void Mp3Engine::Worker::doClose()
{
    doStop();
    if (mh) {
        mpg123_close(mh.get());
        mh.reset();
    }
    reader.reset();
    fd.reset();
    trackOpen = false;
    lengthSamples = 0;
    lengthSec = 0;
}

void Mp3Engine::Worker::doSeek(int64_t seconds)
{
    if (!trackOpen || mode == Mode::Idle)
        return;
    const int64_t sample = std::clamp<int64_t>(seconds * rate, 0, lengthSamples);
    if (mode != Mode::Paused)
        out->drop();
    const off_t landed = mpg123_seek(mh.get(), sample, SEEK_SET);
    resetRun(landed >= 0 ? landed : sample);
    if (mode == Mode::Draining)
        mode = Mode::Playing;
}

void Mp3Engine::Worker::applyGain(int16_t *samples, size_t frames)
{
    int ramp = 5;
    {
        std::lock_guard lk(m);
        ramp = rampMs;
    }
    if (gain[0] == 1.0 && gain[1] == 1.0 && target[0] == 1.0 && target[1] == 1.0)
        return;
    // Gain moves linearly to its target over the ramp, one step per frame,
    // so that a jump of the slider never clicks.
    const double stepSize = 1.0 / std::max(1.0, ramp * rate / 1000.0);
    for (size_t f = 0; f < frames; ++f) {
        for (int g = 0; g < 2; ++g) {
            if (gain[g] == target[g])
                continue;
            if (std::abs(target[g] - gain[g]) <= stepSize)
                gain[g] = target[g];
            else
                gain[g] += target[g] > gain[g] ? stepSize : -stepSize;
        }
        for (int ch = 0; ch < channels; ++ch) {
            // A mono file follows the first volume value.
            int16_t &s = samples[f * channels + ch];
            const long v = std::lround(s * gain[ch]);
            s = static_cast<int16_t>(std::clamp<long>(v, INT16_MIN, INT16_MAX));
        }
    }
}

bool Mp3Engine::Worker::followFormat(long newRate, int newChannels)
{
    if (newRate == outRate && newChannels == channels)
        return true;
    // The format changed inside the file: play out what came before, then
    // follow it. Positions stay in the first format's samples, as the
    // track's length is.
    out->drain();
    if (!out->start(newRate, newChannels)) {
        mode = Mode::Draining;
        return false;
    }
    outRate = newRate;
    channels = newChannels;
    runStart = heardSample();
    runWritten = 0;
    return true;
}

void Mp3Engine::Worker::step()
{
    if (pendBytes == 0) {
        if (formatPending) {
            formatPending = false;
            if (!followFormat(pendingRate, pendingChannels))
                return;
        }
        size_t got = 0;
        const int r = mpg123_read(mh.get(), reinterpret_cast<unsigned char *>(buf.data()),
                                  buf.size() * sizeof(int16_t), &got);
        if (r == MPG123_NEW_FORMAT) {
            long newRate = 0;
            int newChannels = 0, enc = 0;
            mpg123_getformat(mh.get(), &newRate, &newChannels, &enc);
            if (newChannels < 1 || newChannels > 2) {
                mode = Mode::Draining;
                return;
            }
            if (got > 0) {
                // The bytes that come with the announcement are the old
                // format's last: the new one applies from the next read.
                formatPending = true;
                pendingRate = newRate;
                pendingChannels = newChannels;
            } else if (!followFormat(newRate, newChannels)) {
                return;
            }
        }
        // Frame size after any change of format above.
        const size_t frameBytes = 2 * static_cast<size_t>(channels);
        got -= got % frameBytes;
        if (got > 0) {
            emptyReads = 0;
            applyGain(buf.data(), got / frameBytes);
            pendOffset = 0;
            pendBytes = got;
        } else if ((r != MPG123_OK && r != MPG123_NEW_FORMAT) || ++emptyReads > kMaxEmptyReads) {
            // MPG123_DONE at the end, or an error the decoder cannot get
            // past (or no progress at all): what was decodable has been
            // played.
            emptyReads = 0;
            mode = Mode::Draining;
            return;
        }
    }
    const size_t frameBytes = 2 * static_cast<size_t>(channels);
    if (pendBytes > 0) {
        // Asked before the write: an output that was full at the write may
        // well have drained by the time it returns.
        const bool heldNothing = out->queuedFrames() == 0;
        const size_t n = out->play(buf.data() + pendOffset / sizeof(int16_t), pendBytes);
        const size_t whole = n - n % frameBytes;
        pendOffset += whole;
        pendBytes -= whole;
        runWritten += static_cast<int64_t>(whole / frameBytes);
        if (whole == 0 && heldNothing) {
            // Nothing taken although nothing was queued: the device is gone.
            // End the track rather than wait for it forever.
            out->close();
            outputStarted = false;
            mode = Mode::Idle;
            // Stopped even when a call is waiting: pause, restart, seek and
            // volume do nothing while idle, so nothing else would ever say
            // so; play, stop, close and open set the state themselves.
            std::lock_guard lk(m);
            e.setStateLocked(Vbmp3Stopped, 0);
            return;
        }
    }
    publishPosition();
}

void Mp3Engine::Worker::finishIfDrained()
{
    if (out->queuedFrames() > 0) {
        publishPosition();
        return;
    }
    if (!drained) {
        out->drain();
        drained = true;
    }
    {
        std::lock_guard lk(m);
        if (!queue.empty())
            return;
        e.setStateLocked(Vbmp3Stopped, 0);
    }
    out->stop();
    outputStarted = false;
    mode = Mode::Idle;
    resetRun(0);
}

// ---------------------------------------------------------------------------

Mp3Engine::Mp3Engine() : Mp3Engine([] { return std::make_unique<Out123Output>(); }) {}

Mp3Engine::Mp3Engine(AudioOutputFactory makeOutput) : m_makeOutput(std::move(makeOutput)) {}

Mp3Engine::~Mp3Engine()
{
    vbmp3_free();
}

void Mp3Engine::setStateLocked(int32_t state, int32_t positionSec)
{
    m_state.store(state);
    m_positionSec.store(state == Vbmp3Stopped ? 0 : positionSec);
}

int32_t Mp3Engine::vbmp3_init()
{
    if (m_worker) {
        // Already running: only look for an output again (on the worker,
        // which owns it).
        std::unique_lock lk(m_worker->m);
        m_worker->waitLocked(lk, m_worker->postLocked(Worker::Cmd::Probe));
        return m_worker->replyOk ? 1 : 0;
    }
    auto output = m_makeOutput ? m_makeOutput() : nullptr;
    if (!output)
        return 0;
    // The worker does not exist yet, so this thread may still touch the
    // output.
    output->setBufferHint(m_option.value[0] / 100.0);
    const bool found = output->open();
    m_worker = std::make_unique<Worker>(*this, std::move(output), m_option);
    m_worker->volume[0] = m_volume[0];
    m_worker->volume[1] = m_volume[1];
    m_worker->target[0] = m_worker->gain[0] = gainForVolume(m_volume[0]);
    m_worker->target[1] = m_worker->gain[1] = gainForVolume(m_volume[1]);
    m_worker->rampMs = m_option.value[2];
    m_worker->thread = std::thread([w = m_worker.get()] { w->run(); });
    return found ? 1 : 0;
}

int32_t Mp3Engine::vbmp3_setVbmp3Option(const Vbmp3Option *opt)
{
    if (!opt)
        return 0;
    const auto &v = opt->value;
    if (v[0] < 1 || v[0] > 100 || v[1] < 0 || v[1] > 64 || v[2] < 0 || v[2] > 100 || v[3] != 0)
        return 0;
    m_option = *opt;
    if (m_worker) {
        std::lock_guard lk(m_worker->m);
        m_worker->opt = *opt;
        m_worker->postLocked(Worker::Cmd::Volume);
    }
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
    if (!m_worker)
        return;
    std::lock_guard lk(m_worker->m);
    m_worker->volume[0] = m_volume[0];
    m_worker->volume[1] = m_volume[1];
    m_worker->postLocked(Worker::Cmd::Volume);
}

int32_t Mp3Engine::vbmp3_open(const char *fileName, Vbmp3TrackInfo *info)
{
    if (!m_worker || !fileName)
        return 0;
    std::unique_lock lk(m_worker->m);
    setStateLocked(Vbmp3Stopped, 0);
    m_trackOpen = false;
    m_lengthSec = 0;
    m_startSec = 0;
    const uint64_t seq = m_worker->postLocked(Worker::Cmd::Open, 0, fileName);
    m_worker->waitLocked(lk, seq);
    if (!m_worker->replyOk)
        return 0;
    m_trackOpen = true;
    m_lengthSec = m_worker->replyInfo.lengthSec;
    if (info)
        *info = m_worker->replyInfo;
    return 1;
}

int32_t Mp3Engine::vbmp3_play()
{
    if (!m_worker || !m_trackOpen)
        return 0;
    std::unique_lock lk(m_worker->m);
    const uint64_t seq = m_worker->postLocked(Worker::Cmd::Play, m_startSec);
    m_worker->waitLocked(lk, seq);
    if (m_worker->replyOk)
        m_startSec = 0;
    return m_worker->replyOk ? 1 : 0;
}

void Mp3Engine::vbmp3_seek(int32_t seconds)
{
    if (!m_worker || !m_trackOpen)
        return;
    const int32_t s = std::clamp(seconds, 0, m_lengthSec);
    std::lock_guard lk(m_worker->m);
    if (m_state.load() == Vbmp3Stopped) {
        m_startSec = s;
        return;
    }
    m_positionSec.store(s);
    m_worker->postLocked(Worker::Cmd::Seek, s);
}

int32_t Mp3Engine::vbmp3_getState(int32_t *position)
{
    const int32_t state = m_state.load();
    if (position)
        *position = state == Vbmp3Stopped ? 0 : m_positionSec.load();
    return state;
}

void Mp3Engine::vbmp3_pause()
{
    if (!m_worker)
        return;
    std::lock_guard lk(m_worker->m);
    if (m_state.load() != Vbmp3Playing)
        return;
    m_state.store(Vbmp3Paused);
    m_worker->postLocked(Worker::Cmd::Pause);
}

void Mp3Engine::vbmp3_restart()
{
    if (!m_worker)
        return;
    std::lock_guard lk(m_worker->m);
    if (m_state.load() != Vbmp3Paused)
        return;
    m_state.store(Vbmp3Playing);
    m_worker->postLocked(Worker::Cmd::Restart);
}

void Mp3Engine::vbmp3_stop()
{
    m_startSec = 0;
    if (!m_worker)
        return;
    std::lock_guard lk(m_worker->m);
    setStateLocked(Vbmp3Stopped, 0);
    m_worker->postLocked(Worker::Cmd::Stop);
}

void Mp3Engine::vbmp3_close()
{
    m_startSec = 0;
    m_trackOpen = false;
    m_lengthSec = 0;
    if (!m_worker)
        return;
    std::lock_guard lk(m_worker->m);
    setStateLocked(Vbmp3Stopped, 0);
    m_worker->postLocked(Worker::Cmd::Close);
}

void Mp3Engine::vbmp3_free()
{
    m_startSec = 0;
    m_trackOpen = false;
    m_lengthSec = 0;
    if (!m_worker)
        return;
    {
        std::unique_lock lk(m_worker->m);
        setStateLocked(Vbmp3Stopped, 0);
        m_worker->postLocked(Worker::Cmd::Quit);
    }
    m_worker->thread.join();
    m_worker.reset();
}

#include "engine/trackdecoder.h"

#include "engine/enginelog.h"
#include "engine/id3textencoding.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mpg123.h>

namespace {

// Bytes of junk the decoder skips looking for the first MPEG frame (text, a tag's
// padding) before it gives up on the file.
constexpr long kFirstFrameResyncLimit = 64 * 1024;
// Once the sound has begun, a gap of more than this between two frames is
// damage, not junk to step over, and the sound ends there: random bytes hold
// a sequence that looks like an MPEG frame header every few kilobytes, and each
// one decodes to noise. mpg123's own limit; about 25 ms of a 320 kbit/s
// stream.
constexpr long kResyncLimit = 1024;
// Reads in a row that bring no sound before the rest of a file is given up.
constexpr int kMaxEmptyReads = 64;

// Copies UTF-8 text into a fixed record field, cut at a character boundary.
void copyText(char (&dest)[128], const char *src, size_t len)
{
    std::memset(dest, 0, sizeof dest);
    size_t n = std::min(len, sizeof dest - 1);
    while (n > 0 && n < len && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy(dest, src, n);
}

// Copies a tag's own bytes into a fixed record field. A cut never parts a
// double-byte character of code page 932, which such bytes often are, from
// its first byte (0x81-0x9F, 0xE0-0xFC): one byte of Latin-1 less is lost
// where they are Latin-1 instead.
void copyBytes(char (&dest)[128], const char *src, size_t len)
{
    std::memset(dest, 0, sizeof dest);
    size_t n = std::min(len, sizeof dest - 1);
    if (n < len) {
        size_t whole = 0;
        for (size_t i = 0; i < n;) {
            const auto c = static_cast<unsigned char>(src[i]);
            const size_t step = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC) ? 2 : 1;
            if (i + step > n)
                break;
            i += step;
            whole = i;
        }
        n = whole;
    }
    std::memcpy(dest, src, n);
}

// The bytes of a text that libmpg123 has turned from ISO-8859-1 into UTF-8,
// as the frame held them; false for anything above U+00FF.
bool latin1BytesOf(const char *utf8, size_t len, std::string &bytes)
{
    bytes.clear();
    for (size_t i = 0; i < len; ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            bytes += char(c);
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < len &&
                   (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80) {
            bytes += char(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F));
            ++i;
        } else {
            return false;
        }
    }
    return true;
}

// A text of the tags into dest: the ID3v2 frame's when there is one, else the
// ID3v1 field. True when dest holds the tag's own bytes (ID3v1, ID3v2 marked
// ISO-8859-1) rather than UTF-8.
bool fillText(char (&dest)[128], const mpg123_string *v2, int v2Encoding, const char *v1,
              size_t v1Length)
{
    if (v2 && v2->p && v2->fill > 1) {
        const size_t length = std::strlen(v2->p);
        std::string bytes;
        if (v2Encoding == 0 && latin1BytesOf(v2->p, length, bytes)) {
            copyBytes(dest, bytes.data(), bytes.size());
            return true;
        }
        copyText(dest, v2->p, length);
        return false;
    }
    if (!v1)
        return false;
    // ID3v1 fields are padded with spaces or zeros.
    size_t length = 0;
    while (length < v1Length && v1[length])
        ++length;
    while (length > 0 && v1[length - 1] == ' ')
        --length;
    copyBytes(dest, v1, length);
    return true;
}

// The track number of an ID3v2 TRCK frame ("3" or "3/12"), else of an
// ID3v1.1 tag (the comment's last byte after a zero); 0 when neither has one.
int32_t trackNumberOf(const mpg123_id3v2 *v2, const mpg123_id3v1 *v1)
{
    for (size_t i = 0; v2 && i < v2->texts; ++i) {
        const mpg123_text &t = v2->text[i];
        if (std::memcmp(t.id, "TRCK", 4) != 0 || !t.text.p)
            continue;
        int32_t n = 0;
        for (const char *c = t.text.p; *c >= '0' && *c <= '9' && n < 100000; ++c)
            n = n * 10 + (*c - '0');
        if (n > 0)
            return n;
    }
    if (v1 && v1->comment[28] == 0 && v1->comment[29] != 0)
        return static_cast<unsigned char>(v1->comment[29]);
    return 0;
}

// An ID3v2 tag at the start that claims more bytes than the file holds (a
// damaged or hostile file): libmpg123 would allocate the whole claim, up to
// 256 MiB, before finding out that it cannot be read.
bool tagClaimsMoreThanTheFile(FileReader &file)
{
    unsigned char header[10];
    const bool got = FileReader::read(&file, header, sizeof header) == ssize_t(sizeof header);
    FileReader::seek(&file, 0, SEEK_SET);
    if (!got || std::memcmp(header, "ID3", 3) != 0)
        return false;
    int64_t size = 0;
    for (int i = 6; i < 10; ++i) {
        if (header[i] & 0x80)
            return false; // not a size libmpg123 would take either
        size = size << 7 | header[i];
    }
    const bool footer = header[5] & 0x10;
    return int64_t(sizeof header) + size + (footer ? 10 : 0) > file.size();
}

} // namespace

void TrackDecoder::HandleDeleter::operator()(mpg123_handle_struct *handle) const
{
    mpg123_delete(handle);
}

TrackDecoder::TrackDecoder() = default;

TrackDecoder::~TrackDecoder() = default;

bool TrackDecoder::fail(const char *what)
{
    m_error = what;
    close();
    return false;
}

bool TrackDecoder::open(const std::string &path, int preFrames)
{
    close();
    m_error.clear();
    std::string why;
    m_file = FileReader::open(path, &why);
    if (!m_file)
        return fail(why.c_str());

    int err = MPG123_OK;
    m_handle.reset(mpg123_new(nullptr, &err));
    if (!m_handle)
        return fail(mpg123_plain_strerror(err));
    mpg123_handle *mh = m_handle.get();
    m_preFrames = preFrames;
    // An MPEG frame that claims another rate, channel count or layer than the
    // first is damage (or another file stuck on): the track ends before it,
    // and the scan counts no further either.
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS | MPG123_NO_FRANKENSTEIN, 0.);
    mpg123_param(mh, MPG123_PREFRAMES, preFrames, 0.);
    // The tag as it stands is kept for the encodings its frames declare.
    if (tagClaimsMoreThanTheFile(*m_file))
        mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_SKIP_ID3V2, 0.);
    else
        mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_STORE_RAW_ID3, 0.);
    // Native rate and channels, always 16-bit: the output follows the file.
    mpg123_format_none(mh);
    const long *rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);

    // First the scan: every MPEG frame's place (the seek index), the tags and
    // a first count of the frames.
    mpg123_replace_reader_handle(mh, &FileReader::read, &FileReader::seek, nullptr);
    if (!openStream())
        return fail(mpg123_strerror(mh));
    // A format or a scan that fails has found no MPEG frame it could use; the
    // decoder's own words follow (for junk they tell of a read given up).
    int encoding = 0;
    if (mpg123_getformat(mh, &m_rate, &m_channels, &encoding) != MPG123_OK ||
        mpg123_scan(mh) != MPG123_OK)
        return fail(("no decodable MPEG audio (" + std::string(mpg123_strerror(mh)) + ")").c_str());
    if (m_rate <= 0 || m_channels < 1 || m_channels > 2)
        return fail("no usable audio format");
    const int64_t scanned = mpg123_length(mh);
    if (scanned <= 0)
        return fail("no decodable MPEG audio");
    off_t *offsets = nullptr;
    off_t step = 0;
    size_t fill = 0;
    if (mpg123_index(mh, &offsets, &step, &fill) == MPG123_OK && offsets && fill > 0) {
        m_index.assign(offsets, offsets + fill);
        m_indexStep = step;
    }
    m_info = Vbmp3TrackInfo{};
    m_albumAndTrackNumber = Vbmp3MoreTags{};
    mpg123_id3v1 *v1 = nullptr;
    mpg123_id3v2 *v2 = nullptr;
    if (mpg123_meta_check(mh) & MPG123_ID3 && mpg123_id3(mh, &v1, &v2) == MPG123_OK) {
        Id3v2TextEncodings declared;
        unsigned char *rawV1 = nullptr;
        unsigned char *rawV2 = nullptr;
        size_t rawV1Size = 0;
        size_t rawV2Size = 0;
        if (v2 && mpg123_id3_raw(mh, &rawV1, &rawV1Size, &rawV2, &rawV2Size) == MPG123_OK)
            declared = id3v2TextEncodings(rawV2, rawV2Size);
        uint32_t own = 0;
        if (fillText(m_info.text1, v2 ? v2->title : nullptr, declared.title,
                     v1 ? v1->title : nullptr, 30))
            own |= Vbmp3MoreTags::TitleBytes;
        if (fillText(m_info.text2, v2 ? v2->artist : nullptr, declared.artist,
                     v1 ? v1->artist : nullptr, 30))
            own |= Vbmp3MoreTags::ArtistBytes;
        if (fillText(m_albumAndTrackNumber.album, v2 ? v2->album : nullptr, declared.album,
                     v1 ? v1->album : nullptr, 30))
            own |= Vbmp3MoreTags::AlbumBytes;
        m_albumAndTrackNumber.ownBytes = own;
        m_albumAndTrackNumber.trackNumber = trackNumberOf(v2, v1);
    }
    // The stream that plays keeps no second copy of the tag.
    mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_STORE_RAW_ID3, 0.);

    // A stream that has been scanned, decoded or seeked decodes some files
    // differently afterwards (a few frames of MPEG-2 files; a file cut
    // short keeps its encoder delay), so the sound always comes from the
    // file opened afresh and given only the scan's index. For the same
    // reason the exact length is what that stream decodes to, which can
    // differ from the scan's count.
    m_buffer.assign(std::max<size_t>(mpg123_outblock(mh), 4608) / sizeof(int16_t), 0);
    if (!restart())
        return fail(mpg123_strerror(mh));
    // The fresh stream's own count (from an Info frame, else a guess from
    // the file size) is exact when it agrees with the scan. (The count needs
    // the first MPEG frame, which the reopening has read.)
    const bool agreed = mpg123_length(mh) == scanned;
    m_lengthFrames = agreed ? scanned : decodedLength(scanned);
    if (m_lengthFrames <= 0)
        return fail("no decodable MPEG audio");
    if (!restart())
        return fail(mpg123_strerror(mh));

    m_info.int1 = static_cast<int32_t>(m_rate);
    m_info.int2 = m_channels;
    const double seconds = double(m_lengthFrames) / m_rate;
    m_info.int3 =
        static_cast<int32_t>(std::lround(double(m_file->size()) * 8.0 / seconds / 1000.0));
    m_info.lengthSec = static_cast<int32_t>(std::min<int64_t>(m_lengthFrames / m_rate, INT32_MAX));
    return true;
}

bool TrackDecoder::restart()
{
    mpg123_handle *mh = m_handle.get();
    mpg123_close(mh);
    m_endPending = false;
    m_emptyReads = 0;
    if (FileReader::seek(m_file.get(), 0, SEEK_SET) != 0 || !openStream())
        return false;
    if (!m_index.empty() &&
        mpg123_set_index(mh, m_index.data(), m_indexStep, m_index.size()) != MPG123_OK)
        qCDebug(lcEngine, "seek index not taken: %s", mpg123_strerror(mh));
    return true;
}

bool TrackDecoder::openStream()
{
    mpg123_handle *mh = m_handle.get();
    mpg123_param(mh, MPG123_RESYNC_LIMIT, kFirstFrameResyncLimit, 0.);
    if (mpg123_open_handle(mh, m_file.get()) != MPG123_OK)
        return false;
    // The first MPEG frame is found (and the format known) here; from it on, the
    // short limit holds.
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    mpg123_getformat(mh, &rate, &channels, &encoding);
    mpg123_param(mh, MPG123_RESYNC_LIMIT, kResyncLimit, 0.);
    return true;
}

int64_t TrackDecoder::decodedLength(int64_t scanned)
{
    mpg123_handle *mh = m_handle.get();
    // Only the count matters here, not the sound: no frames before the
    // place seeked to.
    mpg123_param(mh, MPG123_PREFRAMES, 0, 0.);
    int64_t length = scanned;
    // The decoded length differs from the scanned one by the encoder delay
    // at most (a few frames), so a seek a little before the scanned end and
    // a count of what follows finds it; when nothing follows, look from
    // further back once, then keep the scanned count.
    for (const int64_t back : {int64_t(2 * 1152), int64_t(64 * 1152)}) {
        const int64_t from = std::max<int64_t>(0, scanned - back);
        const off_t landed = mpg123_seek(mh, from, SEEK_SET);
        if (landed < 0)
            break;
        int64_t frames = 0;
        int empty = 0;
        for (;;) {
            size_t got = 0;
            const int result = mpg123_read(mh, reinterpret_cast<unsigned char *>(m_buffer.data()),
                                           m_buffer.size() * sizeof(int16_t), &got);
            frames += static_cast<int64_t>(got / (2 * static_cast<size_t>(m_channels)));
            if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
                break;
            if (got > 0)
                empty = 0;
            else if (++empty > kMaxEmptyReads)
                break;
        }
        if (frames > 0 || from == 0) {
            length = landed + frames;
            break;
        }
    }
    mpg123_param(mh, MPG123_PREFRAMES, m_preFrames, 0.);
    return length;
}

void TrackDecoder::close()
{
    if (m_handle)
        mpg123_close(m_handle.get());
    m_handle.reset();
    m_file.reset();
    m_info = Vbmp3TrackInfo{};
    m_rate = 0;
    m_channels = 0;
    m_lengthFrames = 0;
    m_index.clear();
    m_indexStep = 0;
    m_endPending = false;
    m_emptyReads = 0;
}

int64_t TrackDecoder::seek(int64_t frame)
{
    if (!m_handle)
        return 0;
    const int64_t target = std::clamp<int64_t>(frame, 0, m_lengthFrames);
    // A handle that has decoded (or seeked) before carries state into what
    // it decodes after a seek; a freshly opened stream decodes from the
    // target exactly as a straight decode does. From the start there is
    // nothing to seek at all.
    if (!restart()) {
        qCDebug(lcEngine, "cannot reopen the track: %s", mpg123_strerror(m_handle.get()));
        return target;
    }
    if (target == 0)
        return 0;
    const off_t landed = mpg123_seek(m_handle.get(), target, SEEK_SET);
    if (landed < 0) {
        qCDebug(lcEngine, "seek to frame %lld failed: %s", static_cast<long long>(target),
                mpg123_strerror(m_handle.get()));
        return target;
    }
    // In a damaged file the decoder may land anywhere; positions stay
    // within the track's length.
    return std::min<int64_t>(landed, m_lengthFrames);
}

TrackDecoder::Chunk TrackDecoder::read()
{
    Chunk chunk;
    if (!m_handle || m_endPending) {
        m_endPending = false;
        chunk.end = true;
        return chunk;
    }
    size_t got = 0;
    const int result =
        mpg123_read(m_handle.get(), reinterpret_cast<unsigned char *>(m_buffer.data()),
                    m_buffer.size() * sizeof(int16_t), &got);
    bool otherFormat = false;
    if (result == MPG123_NEW_FORMAT) {
        long newRate = 0;
        int newChannels = 0;
        int encoding = 0;
        mpg123_getformat(m_handle.get(), &newRate, &newChannels, &encoding);
        if (newRate != m_rate || newChannels != m_channels) {
            // The decoder stops at such an MPEG frame itself; should one get
            // through all the same, the sound ends there too. The bytes that
            // come with the announcement are the old format's last.
            qCDebug(lcEngine, "an MPEG frame of %ld Hz, %d channels: the sound ends there", newRate,
                    newChannels);
            otherFormat = true;
        }
    }
    const size_t frameBytes = 2 * static_cast<size_t>(m_channels);
    chunk.rate = m_rate;
    chunk.channels = m_channels;
    chunk.frames = got / frameBytes;
    if (chunk.frames > 0) {
        // Sound that comes with the end or with an error is the last: a
        // decoder asked again after an error looks for another MPEG frame in what
        // follows, which is damage.
        m_emptyReads = 0;
        m_endPending = otherFormat || (result != MPG123_OK && result != MPG123_NEW_FORMAT);
        chunk.samples = m_buffer.data();
        return chunk;
    }
    if (otherFormat || (result != MPG123_OK && result != MPG123_NEW_FORMAT)) {
        // MPG123_DONE at the end, or an error the decoder cannot get past
        // (damage: no next MPEG frame within the resync limit).
        if (result != MPG123_DONE && !otherFormat)
            qCDebug(lcEngine, "decoding stopped: %s", mpg123_strerror(m_handle.get()));
        chunk.end = true;
    } else if (++m_emptyReads > kMaxEmptyReads) {
        qCDebug(lcEngine, "no sound from %d reads in a row: giving up the rest", kMaxEmptyReads);
        chunk.end = true;
    }
    if (chunk.end)
        m_emptyReads = 0;
    return chunk;
}

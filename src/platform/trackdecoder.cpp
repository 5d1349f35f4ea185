/*
 * Decodes an MPEG audio file to 16-bit samples in chunks, using libmpg123 over the program's own
 * file reader. Opening scans the file, fixes its format and length, and fills the track record
 * from its tags; after that, reads and seeks share the one decoder handle. A read may return
 * sound, nothing yet, or the end, and the rate and channels it reports can change in the middle of
 * a file. A failed open leaves the decoder closed.
 */
#include "platform/trackdecoder.h"

#include "platform/enginelog.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mpg123.h>

namespace {

// Bytes of junk the decoder skips looking for the next frame before it gives
// up on the rest of the file.
constexpr long kResyncLimit = 64 * 1024;
// Reads in a row that bring no sound before the rest of a file is given up.
constexpr int kMaxEmptyReads = 64;

// Copies UTF-8 text into a fixed record field, cut at a character boundary.
void copyText(char (&dest)[128], const char *src, size_t len)
{
    std::memset(dest, 0, sizeof dest);
    size_t n = std::min(len, sizeof dest - 1);
    // If the first byte left out continues a character, the cut moves back to that character's
    // start. With 128 bytes ending in a two-byte character, n goes from 127 to 126 and the whole
    // character is left out. Clearing the field first keeps it zero-terminated.
    while (n > 0 && n < len && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy(dest, src, n);
}

// ID3v1 fields are Latin-1, padded with spaces or zeros.
std::string latin1ToUtf8(const char *text, size_t max)
{
    std::string utf8;
    // A full field has no terminating zero, so max must bound the loop.
    for (size_t i = 0; i < max && text[i]; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            utf8 += static_cast<char>(c);
        } else {
            // Latin-1 codes from 0x80 up take two bytes in UTF-8: 0xE9 becomes 0xC3 0xA9.
            utf8 += static_cast<char>(0xC0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    while (!utf8.empty() && utf8.back() == ' ')
        utf8.pop_back();
    return utf8;
}

// An ID3v2 text when there is one, else the ID3v1 field.
void fillText(char (&dest)[128], const mpg123_string *v2, const char *v1, size_t v1Length)
{
    // The fill count includes the terminating zero, so 1 means an empty text and the older tag
    // gets its turn. With neither tag the field is left untouched.
    if (v2 && v2->p && v2->fill > 1) {
        copyText(dest, v2->p, std::strlen(v2->p));
    } else if (v1) {
        const std::string text = latin1ToUtf8(v1, v1Length);
        copyText(dest, text.data(), text.size());
    }
}

} // namespace

void TrackDecoder::HandleDeleter::operator()(mpg123_handle_struct *handle) const
{
    mpg123_delete(handle);
}

TrackDecoder::TrackDecoder() = default;

TrackDecoder::~TrackDecoder() = default;

bool TrackDecoder::fail(const std::string &path, const char *what)
{
    // Logged before close(), which frees the handle that the message may have come from.
    qCInfo(lcEngine, "cannot open %s: %s", path.c_str(), what);
    close();
    return false;
}

bool TrackDecoder::open(const std::string &path, int preFrames)
{
    close();
    std::string why;
    m_file = FileReader::open(path, &why);
    if (!m_file)
        return fail(path, why.c_str());

    int err = MPG123_OK;
    m_handle.reset(mpg123_new(nullptr, &err));
    if (!m_handle)
        return fail(path, mpg123_plain_strerror(err));
    mpg123_handle *mh = m_handle.get();
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.);
    mpg123_param(mh, MPG123_PREFRAMES, preFrames, 0.);
    mpg123_param(mh, MPG123_RESYNC_LIMIT, kResyncLimit, 0.);
    // Native rate and channels, always 16-bit: the output follows the file.
    mpg123_format_none(mh);
    const long *rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    // Only these formats are allowed, so the decoder always delivers 16-bit mono or stereo, which
    // the int16_t buffer and the frame arithmetic in read() rely on.
    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);

    // Must precede the opening call, which already reads through these functions. No cleanup
    // function is given, because m_file keeps ownership of the reader.
    mpg123_replace_reader_handle(mh, &FileReader::read, &FileReader::seek, nullptr);
    if (mpg123_open_handle(mh, m_file.get()) != MPG123_OK)
        return fail(path, mpg123_strerror(mh));
    // Walks the whole file, so the length below is counted from its frames rather than estimated;
    // this takes longer for large files.
    if (mpg123_scan(mh) != MPG123_OK)
        return fail(path, mpg123_strerror(mh));
    int encoding = 0;
    if (mpg123_getformat(mh, &m_rate, &m_channels, &encoding) != MPG123_OK)
        return fail(path, mpg123_strerror(mh));
    if (m_rate <= 0 || m_channels < 1 || m_channels > 2)
        return fail(path, "no usable audio format");
    m_lengthSamples = mpg123_length(mh);
    if (m_lengthSamples <= 0)
        return fail(path, "no decodable MPEG audio");
    mpg123_seek(mh, 0, SEEK_SET);
    m_chunkRate = m_rate;
    m_chunkChannels = m_channels;

    m_info = Vbmp3TrackInfo{};
    mpg123_id3v1 *v1 = nullptr;
    mpg123_id3v2 *v2 = nullptr;
    // Either tag may be missing even when the call succeeds, hence the separate null checks below.
    if (mpg123_meta_check(mh) & MPG123_ID3 && mpg123_id3(mh, &v1, &v2) == MPG123_OK) {
        fillText(m_info.text1, v2 ? v2->title : nullptr, v1 ? v1->title : nullptr, 30);
        fillText(m_info.text2, v2 ? v2->artist : nullptr, v1 ? v1->artist : nullptr, 30);
    }
    m_info.int1 = static_cast<int32_t>(m_rate);
    m_info.int2 = m_channels;
    const double seconds = double(m_lengthSamples) / m_rate;
    // Average kilobits per second over the whole file, tags included: 4,800,000 bytes lasting 300
    // seconds give 128. The length check above rules out a division by zero.
    m_info.int3 =
        static_cast<int32_t>(std::lround(double(m_file->size()) * 8.0 / seconds / 1000.0));
    m_info.lengthSec = static_cast<int32_t>(std::min<int64_t>(m_lengthSamples / m_rate, INT32_MAX));

    // Sized in samples, not bytes: at least 4608 bytes, or 2304 samples.
    m_buffer.assign(std::max<size_t>(mpg123_outblock(mh), 4608) / sizeof(int16_t), 0);
    return true;
}

void TrackDecoder::close()
{
    // The decoder reads through m_file, so it is closed and deleted before the reader goes.
    if (m_handle)
        mpg123_close(m_handle.get());
    m_handle.reset();
    m_file.reset();
    m_info = Vbmp3TrackInfo{};
    m_rate = 0;
    m_channels = 0;
    m_lengthSamples = 0;
    m_formatPending = false;
    m_emptyReads = 0;
}

int64_t TrackDecoder::seek(int64_t sample)
{
    if (!m_handle)
        return 0;
    // Positions outside the track move to its nearest end: with 441000 samples, 500000 becomes
    // 441000 and -5 becomes 0. The value returned is where the decoder landed, which callers
    // should use instead of what they asked for.
    const int64_t target = std::clamp<int64_t>(sample, 0, m_lengthSamples);
    const off_t landed = mpg123_seek(m_handle.get(), target, SEEK_SET);
    if (landed < 0) {
        qCDebug(lcEngine, "seek to sample %lld failed: %s", static_cast<long long>(target),
                mpg123_strerror(m_handle.get()));
        return target;
    }
    return landed;
}

TrackDecoder::Chunk TrackDecoder::read()
{
    // The samples handed out point into m_buffer and last only until the next read, or until the
    // track is closed or reopened. A chunk with no frames and no end mark means that the caller
    // should read again.
    Chunk chunk;
    if (!m_handle) {
        chunk.end = true;
        return chunk;
    }
    // The previous read returned the old format's last sound, so the new format takes effect here,
    // before any of its own bytes are counted.
    if (m_formatPending) {
        m_formatPending = false;
        m_chunkRate = m_pendingRate;
        m_chunkChannels = m_pendingChannels;
    }
    size_t got = 0;
    const int result =
        mpg123_read(m_handle.get(), reinterpret_cast<unsigned char *>(m_buffer.data()),
                    m_buffer.size() * sizeof(int16_t), &got);
    if (result == MPG123_NEW_FORMAT) {
        long newRate = 0;
        int newChannels = 0;
        int encoding = 0;
        mpg123_getformat(m_handle.get(), &newRate, &newChannels, &encoding);
        if (newRate <= 0 || newChannels < 1 || newChannels > 2) {
            qCDebug(lcEngine, "format changed to %ld Hz, %d channels: giving up the rest", newRate,
                    newChannels);
            chunk.end = true;
            return chunk;
        }
        if (got > 0) {
            // The bytes that come with the announcement are the old format's
            // last: the new one applies from the next read.
            m_formatPending = true;
            m_pendingRate = newRate;
            m_pendingChannels = newChannels;
        } else {
            m_chunkRate = newRate;
            m_chunkChannels = newChannels;
        }
    }
    // 4608 bytes are 1152 stereo frames but 2304 mono ones, so the format must be settled before
    // this division.
    const size_t frameBytes = 2 * static_cast<size_t>(m_chunkChannels);
    chunk.rate = m_chunkRate;
    chunk.channels = m_chunkChannels;
    chunk.frames = got / frameBytes;
    // Sound is returned whatever the result code says, so bytes that arrive along with the end are
    // not lost; a later read without sound reports the end.
    if (chunk.frames > 0) {
        m_emptyReads = 0;
        chunk.samples = m_buffer.data();
        return chunk;
    }
    if (result != MPG123_OK && result != MPG123_NEW_FORMAT) {
        // MPG123_DONE at the end, or an error the decoder cannot get past.
        if (result != MPG123_DONE)
            qCDebug(lcEngine, "decoding stopped: %s", mpg123_strerror(m_handle.get()));
        chunk.end = true;
    } else if (++m_emptyReads > kMaxEmptyReads) {
        qCDebug(lcEngine, "no sound from %d reads in a row: giving up the rest", kMaxEmptyReads);
        chunk.end = true;
    }
    // A read after seeking back then starts with a full allowance of empty reads.
    if (chunk.end)
        m_emptyReads = 0;
    return chunk;
}

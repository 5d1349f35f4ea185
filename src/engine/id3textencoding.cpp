#include "engine/id3textencoding.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kHeader = 10;

// A 28-bit "syncsafe" integer (7 bits a byte); false when a byte has its top
// bit set, which no valid one has.
bool syncsafe(const unsigned char *p, uint32_t &value)
{
    value = 0;
    for (int i = 0; i < 4; ++i) {
        if (p[i] & 0x80)
            return false;
        value = value << 7 | p[i];
    }
    return true;
}

uint32_t bigEndian(const unsigned char *p, int bytes)
{
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | p[i];
    return value;
}

} // namespace

Id3v2TextEncodings id3v2TextEncodings(const unsigned char *tag, size_t size)
{
    Id3v2TextEncodings found;
    if (!tag || size < kHeader || std::memcmp(tag, "ID3", 3) != 0)
        return found;
    const int version = tag[3];
    const unsigned char flags = tag[5];
    uint32_t declared = 0;
    if (version < 2 || version > 4 || !syncsafe(tag + 6, declared))
        return found;
    // ID3v2.2's flag 0x40 is a compressed tag, which has no known form.
    if (version == 2 && (flags & 0x40))
        return found;
    const unsigned char *body = tag + kHeader;
    size_t bodySize = std::min<size_t>(declared, size - kHeader);
    // Before ID3v2.4 the whole tag is unsynchronised at once (each 0xFF 0x00
    // stands for 0xFF), and the frame sizes count the bytes before that.
    std::vector<unsigned char> plain;
    if (version < 4 && (flags & 0x80)) {
        plain.reserve(bodySize);
        for (size_t in = 0; in < bodySize; ++in) {
            plain.push_back(body[in]);
            if (body[in] == 0xFF && in + 1 < bodySize && body[in + 1] == 0x00)
                ++in;
        }
        body = plain.data();
        bodySize = plain.size();
    }
    size_t pos = 0;
    if (flags & 0x40) { // an extended header
        if (bodySize < 4)
            return found;
        uint32_t extended = 0;
        if (version == 3)
            extended = bigEndian(body, 4); // its size leaves itself out
        else if (!syncsafe(body, extended))
            return found;
        pos = size_t(extended) + (version == 3 ? 4 : 0);
    }
    const size_t frameHeader = version == 2 ? 6 : 10;
    const size_t idLength = version == 2 ? 3 : 4;
    while (pos < bodySize && bodySize - pos >= frameHeader) {
        const unsigned char *frame = body + pos;
        if (frame[0] == 0) // padding
            break;
        uint32_t frameSize = 0;
        if (version == 2)
            frameSize = bigEndian(frame + 3, 3);
        else if (version == 3)
            frameSize = bigEndian(frame + 4, 4);
        else if (!syncsafe(frame + 4, frameSize))
            break;
        const size_t start = pos + frameHeader;
        if (frameSize > bodySize - start)
            break;
        int *slot = nullptr;
        const char *id = reinterpret_cast<const char *>(frame);
        const char *const ids[3] = {version == 2 ? "TT2" : "TIT2", version == 2 ? "TP1" : "TPE1",
                                    version == 2 ? "TAL" : "TALB"};
        int *const slots[3] = {&found.title, &found.artist, &found.album};
        for (int i = 0; i < 3; ++i)
            if (std::memcmp(id, ids[i], idLength) == 0)
                slot = slots[i];
        if (slot) {
            // What comes before the encoding byte, and frames whose text no
            // reader can see as it stands.
            size_t skip = 0;
            bool readable = true;
            if (version == 3) {
                const unsigned char format = frame[9];
                readable = !(format & 0xC0);     // compressed, encrypted
                skip += (format & 0x20) ? 1 : 0; // group
            } else if (version == 4) {
                const unsigned char format = frame[9];
                readable = !(format & 0x0C);     // compressed, encrypted
                skip += (format & 0x40) ? 1 : 0; // group
                skip += (format & 0x01) ? 4 : 0; // data length
            }
            const int encoding = readable && skip < frameSize ? body[start + skip] : -1;
            *slot = encoding >= 0 && encoding <= 3 ? encoding : Id3v2TextEncodings::kUnknown;
        }
        pos = start + frameSize;
    }
    return found;
}

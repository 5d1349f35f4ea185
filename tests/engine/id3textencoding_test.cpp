// The encodings an ID3v2 tag declares for its title, artist and album, read
// from tags of each version and layout that taggers write, and from broken
// ones.
#include "engine/id3textencoding.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using Bytes = std::string;

// Writes the lowest bytes of the value, most significant first, and drops what lies above them:
// be(1000, 4) gives 00 00 03 E8.
Bytes be(uint32_t value, int bytes)
{
    Bytes out;
    for (int i = bytes - 1; i >= 0; --i)
        out += char(value >> (8 * i) & 0xFF);
    return out;
}

// Seven bits go into each byte and the top bit stays clear, so 28 bits fit: 200 is 1 * 128 + 72
// and becomes 00 00 01 48.
Bytes syncsafe(uint32_t value)
{
    return {char(value >> 21 & 0x7F), char(value >> 14 & 0x7F), char(value >> 7 & 0x7F),
            char(value & 0x7F)};
}

// A text frame: encoding byte, then text. format: ID3v2.3/2.4 format flags.
Bytes frame(int version, const Bytes &id, char encoding, const Bytes &text, char format = 0,
            const Bytes &beforeEncoding = {})
{
    // The frame's size counts all of this: the bytes put before the encoding, the encoding byte
    // and the text.
    const Bytes body = beforeEncoding + encoding + text;
    if (version == 2)
        return id + be(uint32_t(body.size()), 3) + body;
    // Below 128 both kinds of size have the same bytes, so only a longer frame tells them apart.
    // The case with 200 letters has a body of 201 bytes, written 00 00 01 49; taken as a plain
    // number that is 329, beyond the title's end.
    const Bytes size = version == 3 ? be(uint32_t(body.size()), 4) : syncsafe(body.size());
    return id + size + Bytes{'\0', format} + body;
}

// A claimed size of 0 stands for the true size of the frames; another value goes into the header
// as it is, while the frames stay the same.
Bytes tag(int version, const Bytes &frames, char flags = 0, uint32_t claimed = 0)
{
    return Bytes("ID3") + char(version) + '\0' + flags +
           syncsafe(claimed ? claimed : uint32_t(frames.size())) + frames;
}

Id3v2TextEncodings read(const Bytes &t)
{
    return id3v2TextEncodings(reinterpret_cast<const unsigned char *>(t.data()), t.size());
}

constexpr int kNone = Id3v2TextEncodings::kUnknown;
const Bytes kCp932Title = "\x93\xfa\x96\x7b\x8c\xea";

TEST(Id3TextEncoding, ReadsTheEncodingOfTheTitleArtistAndAlbum)
{
    const Bytes v23 = frame(3, "TIT2", 0, kCp932Title) +
                      frame(3, "TPE1", 1,
                            "\xff\xfe"
                            "a\0") +
                      frame(3, "TALB", 3, "Album");
    // Before ID3v2.4, an unsynchronised tag counts its frame sizes before
    // each 0xFF got its 0x00: here the title's 0xFF.
    const Bytes unsync = frame(3, "TIT2", 0, "\xff\xe0") + frame(3, "TALB", 1,
                                                                 "\xff\xfe"
                                                                 "a\0");
    // The size fields were written before this loop and keep their values. The title's body is 00
    // FF E0, size 3, but takes 4 bytes afterwards; a reader that steps by the size without
    // removing the added 0x00 misses the start of TALB.
    Bytes unsynchronised;
    for (char c : unsync) {
        unsynchronised += c;
        if (c == '\xff')
            unsynchronised += '\0';
    }
    // The three numbers are the encoding bytes expected, kNone where no usable frame gives one.
    // The extended headers differ in what their 6 counts: in ID3v2.3 the bytes after the size
    // field, ten in all, in ID3v2.4 the whole header. The frame cut off still has its encoding
    // byte and two bytes of text, yet counts as unknown because its body is not complete.
    const struct
    {
        const char *label;
        Bytes tag;
        int title, artist, album;
    } cases[] = {
        {"ID3v2.3", tag(3, v23 + Bytes(64, '\0')), 0, 1, 3},
        {"ID3v2.2, three-letter names",
         tag(2, frame(2, "TT2", 0, kCp932Title) + frame(2, "TP1", 0, "x") + frame(2, "TAL", 1, "")),
         0, 0, 1},
        {"ID3v2.4, syncsafe sizes",
         tag(4, frame(4, "TIT2", 3, Bytes(200, 'a')) + frame(4, "TPE1", 0, "x")), 3, 0, kNone},
        {"ID3v2.4, group and data length before the encoding",
         tag(4, frame(4, "TIT2", 0, "x", 0x41, Bytes("\x07") + syncsafe(2))), 0, kNone, kNone},
        {"ID3v2.3, group byte", tag(3, frame(3, "TIT2", 0, "x", 0x20, "\x07")), 0, kNone, kNone},
        {"ID3v2.3 extended header",
         tag(3, be(6, 4) + Bytes(6, '\0') + frame(3, "TIT2", 0, "x"), 0x40), 0, kNone, kNone},
        {"ID3v2.4 extended header",
         tag(4, syncsafe(6) + Bytes("\x01\0", 2) + frame(4, "TPE1", 1, "x"), 0x40), kNone, 1,
         kNone},
        {"ID3v2.3 unsynchronised", tag(3, unsynchronised, char(0x80)), 0, kNone, 1},
        {"the last of two frames", tag(3, frame(3, "TIT2", 1, "a") + frame(3, "TIT2", 0, "b")), 0,
         kNone, kNone},
        {"compressed and encrypted frames",
         tag(3, frame(3, "TIT2", 0, "x", char(0x80)) + frame(3, "TPE1", 0, "x", 0x40)), kNone,
         kNone, kNone},
        {"no such encoding", tag(3, frame(3, "TIT2", 9, "x")), kNone, kNone, kNone},
        {"other frames only", tag(3, frame(3, "TCON", 0, "Pop")), kNone, kNone, kNone},
        // Broken tags: what can be read is, the rest is unknown.
        {"a frame cut off", tag(3, v23).substr(0, 10 + 10 + 3), kNone, kNone, kNone},
        {"a frame larger than the tag", tag(3, frame(3, "TIT2", 0, "x") + "TPE1" + be(1000, 4)), 0,
         kNone, kNone},
        {"a tag claiming more than it holds", tag(3, v23, 0, 100000), 0, 1, 3},
        {"a size that is not syncsafe", tag(3, v23).replace(6, 1, "\x80"), kNone, kNone, kNone},
        {"ID3v2.2 compressed", tag(2, frame(2, "TT2", 0, "x"), 0x40), kNone, kNone, kNone},
        {"an unknown version", tag(5, v23), kNone, kNone, kNone},
        {"no tag", Bytes("TAG") + Bytes(125, '\0'), kNone, kNone, kNone},
        {"the header alone", tag(3, ""), kNone, kNone, kNone},
        {"nothing", "", kNone, kNone, kNone},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const Id3v2TextEncodings e = read(c.tag);
        EXPECT_EQ(e.title, c.title);
        EXPECT_EQ(e.artist, c.artist);
        EXPECT_EQ(e.album, c.album);
    }
    // A null pointer must give unknown even when the length says there are bytes to read.
    EXPECT_EQ(id3v2TextEncodings(nullptr, 100).title, kNone);
}

} // namespace

#pragma once
// Which text encoding an ID3v2 tag declares for its title, artist and album.
// libmpg123 hands every ID3v2 text over as UTF-8, converted from what the
// frame declares; a frame marked ISO-8859-1 often holds other bytes (code
// page 932 from Japanese Windows taggers), which only the reader of the tag
// can tell. This reads the encoding byte of those frames from the tag as it
// stands in the file. Pure; any bytes are safe.
#include <cstddef>

struct Id3v2TextEncodings
{
    // The ID3v2 encoding byte of the last frame of each (0 ISO-8859-1,
    // 1 UTF-16, 2 UTF-16BE, 3 UTF-8), or kUnknown where the tag has no such
    // frame or the frame cannot be read (compressed, encrypted, cut off).
    static constexpr int kUnknown = -1;
    int title = kUnknown;
    int artist = kUnknown;
    int album = kUnknown;
};

// tag: a whole ID3v2 tag, its 10-byte header first (ID3v2.2, 2.3 or 2.4), as
// libmpg123's raw store keeps it.
Id3v2TextEncodings id3v2TextEncodings(const unsigned char *tag, size_t size);

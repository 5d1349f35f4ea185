// The playlist fuzz target's checks on the inputs that once made it fail
// (kept under tests/data/fuzz-regressions/playlist) and on the files where a
// reader most easily goes wrong: the stored entries agree with a plain line
// split of the bytes, reading a file agrees with decoding its bytes, saving
// what was read gives the same entries back, and the same bytes taken as
// text or as file names are saved and read back naming the same files.
#include "common/savedinputs.h"
#include "fuzz/playlistinput.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string run(const QByteArray &bytes)
{
    return fuzzinput::checkPlaylistInput(reinterpret_cast<const uint8_t *>(bytes.constData()),
                                         size_t(bytes.size()));
}

TEST(PlaylistFuzzReplay, SavedInputsPass)
{
    for (const auto &f : savedFuzzInputs("playlist")) {
        std::ifstream in(f, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(run(QByteArray::fromStdString(bytes)), "") << f.filename();
    }
}

TEST(PlaylistFuzzReplay, HardFilesPass)
{
    const struct
    {
        const char *label;
        QByteArray bytes;
    } cases[] = {
        {"zero bytes", ""},
        {"every line ending", QByteArray("A\r\nB\rC\nD\n\rE\r\r\nF")},
        // A lead byte whose second byte would be a line ending: the ending
        // must survive, or two entries become one.
        {"lead byte before CR", QByteArray("/a\x81\r/b\x82\r\n/c\x83\n/d\x88")},
        {"bytes that are not CP932", QByteArray("/\x80\xa0\xfd\xfe\xff\r\n\r\n")},
        {"NUL inside an entry", QByteArray("/a\0b\r\n\r\n", 8)},
        {"byte-order mark", QByteArray("\xef\xbb\xbf/a.mp3\r\n\r\n")},
        {"UTF-8 without a mark", QByteArray("/caf\xc3\xa9\r\n/\xf0\x9f\x8e\xb5\r\n\r\n")},
        {"a mark starting a later line", QByteArray("/caf\xc3\xa9\r\n\xef\xbb\xbf/a\r\n")},
        {"marked, with bytes that are not UTF-8", QByteArray("\xef\xbb\xbf/\x82\xa0\xc3\r\n")},
        // Half-width katakana that are valid UTF-8 as they stand (C3 BD).
        {"CP932 that reads as UTF-8", QByteArray("/\xc3\xbd.mp3\r\n\r\n")},
        {"overlong and surrogate forms", QByteArray("/\xc0\xaf\r\n/\xed\xa0\x80\r\n")},
        // NEC and IBM extension codes that stand for the same characters.
        {"duplicate codes", QByteArray("\x87\x40\xed\x40\xfa\x40\xfa\x55\x81\x5f\x81\x60\r\n")},
        {"extended M3U, relative entries",
         QByteArray("#EXTM3U\r\n#EXTINF:1,a\r\na.mp3\r\n./b/../c.mp3\n\r\n#x")},
        {"above the root", QByteArray("../../../../a\r\n..\r\n.\r\n//x//\r\n")},
        {"relative, marked, not UTF-8", QByteArray("\xef\xbb\xbf#\xff\r\nd\xff/../\x82\xa0\r\n")},
        {"relative CP932 with a 5C trail byte", QByteArray("\x83\x5c/..\r\n\x95\x5c\\x\r\n")},
        {"a mark before a directive", QByteArray("\xef\xbb\xbf#EXTM3U\nx\n")},
        {"9999 entries and the empty last line", QByteArray(9999, 'x').replace("x", "x\r") + "\r"},
        {"a line too many", QByteArray(10000, '\r') + "z"},
        {"directives count toward nothing", QByteArray(9999, 'x').replace("x", "#\rx\r") + "\r#\r"},
        {"an entry too many among directives", QByteArray(10000, 'x').replace("x", "#\rx\r") + "z"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(run(c.bytes), "") << c.label;
}

} // namespace

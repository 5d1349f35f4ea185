/*
 * Checks the playlist code from both ends: a track list is encoded to bytes, and bytes are decoded
 * to stored lines with a count of entries, first in memory and then through real files. The write
 * tests change modes, links, owners or the file size limit in temporary folders, then compare what
 * write() reports with what is left on disk. Bodies that depend on access rights go through
 * runUnprivileged() and hand back a number, which becomes a pass, a failure or a skip. The size
 * limit holds for the whole process, so the tests that lower it put it back before their last
 * checks.
 */
#include "common/unprivileged.h"
#include "lists/playlistfile.h"
#include "lists/tracklist.h"
#include "platform/cp932.h"
#include "platform/fsname.h"
#include "scripted.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

TrackList listOf(const QStringList &items)
{
    TrackList list;
    for (const QString &s : items)
        list.append(s);
    return list;
}

// Copies the stored lines into a type the tables can be compared with. It takes all of them, also
// the empty closing line that the count leaves out: "/A\r\n/B\r\n\r\n" gives three lines here and
// a count of 2.
QStringList storedLines(const playlistfile::Contents &c)
{
    return QStringList(c.lines.begin(), c.lines.end());
}

// The mark encode() puts in front when it chooses UTF-8, and the one that settles the encoding for
// decode() whatever bytes follow it.
const QByteArray kBom("\xEF\xBB\xBF");

// The folder a playlist decoded from memory is taken to be in.
const QString kFolder = QStringLiteral("/lists");

// Texts of file-system names given as their bytes.
QStringList namesOf(std::initializer_list<QByteArray> bytes)
{
    // A name such as "/\xff.mp3" is not valid UTF-8 and cannot be written as a plain string
    // literal. It has to come from its bytes, in the same text form that the playlist code uses
    // for it.
    QStringList out;
    for (const QByteArray &b : bytes)
        out << fromFileSystemName(b);
    return out;
}

TEST(PlaylistEncode, EveryEntryThenOneMoreLineEnding)
{
    // Entries go out unchanged, with CR LF after each and one more CR LF at the end, so n entries
    // give n + 1 endings: "A" and "B" give three, and the empty playlist is the closing one alone.
    // That last ending is what lets an empty last entry be told from the end of the file.
    const struct
    {
        const char *label;
        QStringList entries;
        QByteArray bytes;
    } cases[] = {
        {"two entries", {"A", "B"}, QByteArray("A\r\nB\r\n\r\n")},
        {"empty playlist", {}, QByteArray("\r\n")},
        {"empty entry", {"", "x"}, QByteArray("\r\nx\r\n\r\n")},
        {"kept as it stands", {" #x ", "C:\\a~b"}, QByteArray(" #x \r\nC:\\a~b\r\n\r\n")},
        {"CP932", {QStringLiteral("/曲/ｱ.mp3")}, QByteArray("/\x8b\xc8/\xb1.mp3\r\n\r\n")},
        // Any entry without a CP932 form makes the whole file UTF-8.
        {"no CP932 form",
         {QStringLiteral("/caf\u00e9/\U0001F3B5.mp3")},
         kBom + "/caf\xc3\xa9/\xf0\x9f\x8e\xb5.mp3\r\n\r\n"},
        {"one entry decides for all",
         {QStringLiteral("/曲.mp3"), QStringLiteral("/\u00fc.mp3")},
         kBom + "/\xe6\x9b\xb2.mp3\r\n/\xc3\xbc.mp3\r\n\r\n"},
        {"name that is not UTF-8 keeps its bytes", namesOf({"/\x82\xa0\xff.mp3", "/a"}),
         kBom + "/\x82\xa0\xff.mp3\r\n/a\r\n\r\n"},
        // In CP932 these two half-width katakana are C3 BD, which is also
        // UTF-8 (U+00FD) and would be read as such.
        {"CP932 bytes that read as UTF-8",
         {QStringLiteral("/ﾃｽ.mp3")},
         kBom + "/\xef\xbe\x83\xef\xbd\xbd.mp3\r\n\r\n"},
    };
    // No encoding is passed, so the names themselves decide between CP932 and marked UTF-8.
    for (const auto &c : cases)
        EXPECT_EQ(playlistfile::encode(listOf(c.entries)), c.bytes) << c.label;
}

TEST(PlaylistDecode, LineRules)
{
    const struct
    {
        const char *label;
        QByteArray bytes;
        // These may be one longer than the count. "/A\r\n\r\n\r\n" stores "/A" and two empty
        // lines: the first is an entry, the second is the closing line, so the count is 2.
        QStringList lines; // stored
        int32_t count;
    } cases[] = {
        {"program's own file", "/A\r\n/B\r\n\r\n", {"/A", "/B", ""}, 2},
        {"program's empty playlist", "\r\n", {""}, 0},
        {"zero bytes", "", {}, 0},
        {"single ending after the last path", "/A\r\n/B\r\n", {"/A", "/B"}, 2},
        {"no ending after the last path", "/A\r\n/B", {"/A", "/B"}, 2},
        {"one line", "/A", {"/A"}, 1},
        {"LF endings", "/A\n/B\n", {"/A", "/B"}, 2},
        {"CR endings", "/A\r/B\r\r", {"/A", "/B", ""}, 2},
        // In a file with CR endings a lone LF is part of its entry: the
        // program writes a name holding one as it is.
        {"lone LF beside CR endings", "/A\n\r/B", {"/A\n", "/B"}, 2},
        {"name holding LFs",
         "/m/a\nb.mp3\r\n/m/\n#c\n\r\n\r\n",
         {"/m/a\nb.mp3", "/m/\n#c\n", ""},
         2},
        {"empty line inside", "/A\r\n\r\n/B\r\n\r\n", {"/A", "", "/B", ""}, 3},
        {"empty last entry of the program's file", "/A\r\n\r\n\r\n", {"/A", "", ""}, 2},
        {"absolute paths kept as they stand", "/a/./b/../c//d/\r\n", {"/a/./b/../c//d/"}, 1},
        {"spaces kept", "/ a \r\n/\t\r\n", {"/ a ", "/\t"}, 2},
        {"NUL inside", QByteArray("/a\0b\r\n", 6), {QStringLiteral("/a") + QChar(u'\0') + u'b'}, 1},
    };
    for (const auto &c : cases) {
        // The folder matters just to relative entries. The non-empty lines in this table start
        // with "/", so "/lists" must not show up in any result.
        const playlistfile::Contents got = playlistfile::decode(c.bytes, kFolder);
        EXPECT_EQ(storedLines(got), c.lines) << c.label;
        EXPECT_EQ(got.count, c.count) << c.label;
    }
}

TEST(PlaylistDecode, OtherPlayersFiles)
{
    // "#" lines are no entries; relative entries name files from the
    // playlist's folder, cleaned of "." and ".." parts.
    const QString folder = QStringLiteral("/home/u/音楽/lists");
    const struct
    {
        const char *label;
        QByteArray bytes;
        QStringList lines; // stored
        int32_t count;
    } cases[] = {
        {"extended M3U",
         "#EXTM3U\r\n#EXTINF:215,Artist - One\r\n/m/one.mp3\r\n#EXTINF:-1,Two\r\n/m/two.mp3\r\n",
         {"/m/one.mp3", "/m/two.mp3"},
         2},
        {"comments and a directive last", "# list\n/m/a.mp3\n#EXT-X-ENDLIST\n", {"/m/a.mp3"}, 1},
        {"only directives", "#EXTM3U\r\n#EXTINF:1,x\r\n", {}, 0},
        {"a number sign further in is part of the name",
         "/m/#1.mp3\r\n #x\r\n",
         {"/m/#1.mp3", "/home/u/音楽/lists/ #x"},
         2},
        {"relative",
         "a.mp3\nsub/b.mp3\n",
         {"/home/u/音楽/lists/a.mp3", "/home/u/音楽/lists/sub/b.mp3"},
         2},
        {"dot parts",
         "./a.mp3\n../other/./b.mp3\nsub/../c.mp3\nx//y.mp3\n",
         {"/home/u/音楽/lists/a.mp3", "/home/u/音楽/other/b.mp3", "/home/u/音楽/lists/c.mp3",
          "/home/u/音楽/lists/x/y.mp3"},
         4},
        {"above the root stays at the root", "../../../../../../z.mp3\n", {"/z.mp3"}, 1},
        {"a folder itself", ".\n..\n", {"/home/u/音楽/lists", "/home/u/音楽"}, 2},
        {"dot names that are names",
         "...mp3\n.hidden.mp3\n",
         {"/home/u/音楽/lists/...mp3", "/home/u/音楽/lists/.hidden.mp3"},
         2},
        // A backslash is a character of a name here: a Windows player's
        // entries are kept as names in the playlist's folder.
        {"backslashes",
         "sub\\b.mp3\r\nC:\\Music\\c.mp3\r\n",
         {"/home/u/音楽/lists/sub\\b.mp3", "/home/u/音楽/lists/C:\\Music\\c.mp3"},
         2},
        // Blank lines are no entries in another player's file: one with "#"
        // lines, URIs or LF endings only.
        {"blank lines beside # lines",
         "#EXTM3U\r\n\r\na.mp3\r\n\r\n \t\r\n#end\r\nb.mp3\r\n\r\n",
         {"/home/u/音楽/lists/a.mp3", "/home/u/音楽/lists/b.mp3"},
         2},
        {"blank lines with LF endings",
         "\n/m/a.mp3\n\n\n/m/b.mp3\n\n",
         {"/m/a.mp3", "/m/b.mp3"},
         2},
        {"blank lines beside a URI",
         "file:///m/a.mp3\r\n\r\n/m/b.mp3\r\n\r\n",
         {"/m/a.mp3", "/m/b.mp3"},
         2},
        {"LF endings after a # line with CR LF",
         "#EXTM3U\r\n#EXTINF:1,x\n/m/a.mp3\n\r\n",
         {"/m/a.mp3"},
         1},
        // file: URIs name the file of their decoded bytes, as on the command
        // line; other schemes and hosts stay entries that name no file.
        {"file URIs",
         "#EXTM3U\nfile:///m/%E3%83%AF%E3%83%B3.mp3\nfile://localhost/m/a%20b.mp3\n"
         "FILE:/m/c.mp3?x#y\nfile:///m/%FF.mp3\n",
         namesOf({"/m/\xe3\x83\xaf\xe3\x83\xb3.mp3", "/m/a b.mp3", "/m/c.mp3", "/m/\xff.mp3"}), 4},
        {"other URIs",
         "http://host/a.mp3\nfile://server/m/b.mp3\nfile:c.mp3\n",
         {"/home/u/音楽/lists/http:/host/a.mp3", "/home/u/音楽/lists/file:/server/m/b.mp3",
          "/home/u/音楽/lists/file:c.mp3"},
         3},
        {"a # line without an ending", "#EXTM3U", {}, 0},
        {"a file URI without an ending", "file:///m/a%20b.mp3", {"/m/a b.mp3"}, 1},
        {"file URI in a CP932 file",
         "#EXTM3U\r\nfile:///m/\x8b\xc8%20.mp3\r\n",
         {QStringLiteral("/m/曲 .mp3")},
         1},
        {"UTF-8 with the mark",
         kBom + "#EXTM3U\n#EXTINF:1,\xe6\x9b\xb2\n\xe6\x9b\xb2.mp3\n",
         {QStringLiteral("/home/u/音楽/lists/曲.mp3")},
         1},
        {"UTF-8 without the mark",
         "#EXTINF:1,caf\xc3\xa9\n../caf\xc3\xa9.mp3\n",
         {QStringLiteral("/home/u/音楽/caf\u00e9.mp3")},
         1},
        {"UTF-8 marked, a name that is not UTF-8", kBom + "#EXTM3U\r\nd\xff/../\x82\xa0.mp3\r\n",
         namesOf({"/home/u/\xe9\x9f\xb3\xe6\xa5\xbd/lists/\x82\xa0.mp3"}), 1},
        {"CP932",
         "#EXTINF:1,\x8b\xc8\r\n..\\\x8b\xc8.mp3\r\n\x83\x5c/x.mp3\r\n",
         {QStringLiteral("/home/u/音楽/lists/..\\曲.mp3"),
          QStringLiteral("/home/u/音楽/lists/ソ/x.mp3")},
         2},
    };
    for (const auto &c : cases) {
        // The folder has characters beyond ASCII while the files come in CP932 and UTF-8. It is
        // text already and must come out the same whichever encoding the file has.
        const playlistfile::Contents got = playlistfile::decode(c.bytes, folder);
        EXPECT_EQ(storedLines(got), c.lines) << c.label;
        EXPECT_EQ(got.count, c.count) << c.label;
    }
}

TEST(PlaylistDecode, LinesThatAreNoEntriesCountTowardNothing)
{
    // 9999 tracks with a directive before each open; one entry more is too
    // many whatever the directives.
    QByteArray file = "#EXTM3U\r\n";
    // The file gets 19999 lines: the header, 9999 directives and 9999 tracks. A limit on raw lines
    // would refuse it, so the limit has to be on entries.
    for (int i = 1; i <= 9999; ++i)
        file += "#EXTINF:1,t\r\n" + QByteArray::number(i) + ".mp3\r\n";
    const playlistfile::Contents full = playlistfile::decode(file, kFolder);
    EXPECT_EQ(full.count, 9999);
    // The last stored line is a track, since no closing empty line was written. The entry
    // "9999.mp3" is relative and gets the folder in front.
    EXPECT_EQ(full.lines.back(), QStringLiteral("/lists/9999.mp3"));
    // The "#" lines mark this as another player's file, so the added blank line is no entry and
    // the count stays at 9999.
    EXPECT_EQ(playlistfile::decode(file + "\r\n#end\r\n", kFolder).count, 9999);
    // One more track makes 10000 entries. The file is refused as a whole, not cut to the first
    // 9999.
    EXPECT_THROW(playlistfile::decode(file + "x.mp3\r\n", kFolder), RunError);
}

TEST(PlaylistFile, FolderOfThePlaylist)
{
    // The folder is what stands before the last slash, with dot parts left in. A relative path is
    // taken from the current folder first, so "l.m3u" gives the current folder itself and not an
    // empty text.
    const struct
    {
        QString path;
        QString folder;
    } cases[] = {
        {QStringLiteral("/a/b/list.m3u"), QStringLiteral("/a/b")},
        {QStringLiteral("/list.m3u"), QStringLiteral("/")},
        {QStringLiteral("/a/../b/./l.m3u"), QStringLiteral("/a/../b/.")}, // cleaned with the entry
        {QStringLiteral("rel/l.m3u"), QDir::currentPath() + QStringLiteral("/rel")},
        {QStringLiteral("l.m3u"), QDir::currentPath()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(playlistfile::folderOf(c.path), c.folder) << c.path.toStdString();
    // Joined, this is "/a/../b/./../x.mp3". The first ".." removes "a" and the second removes "b",
    // which leaves "/x.mp3".
    EXPECT_EQ(playlistfile::resolveEntry(u"../x.mp3",
                                         playlistfile::folderOf(QStringLiteral("/a/../b/./l.m3u"))),
              QStringLiteral("/x.mp3"));
}

TEST(PlaylistDecode, OddBytesBecomeTextAndNeverBreakTheLines)
{
    // The replacement character, which is what a CP932 lead byte without its second byte turns
    // into.
    const QChar r(0xFFFD);
    // A lead byte right before the ending does not swallow it.
    auto cut = playlistfile::decode(QByteArray("/a\x81\r\n/b\r\n"), kFolder);
    EXPECT_EQ(storedLines(cut), (QStringList{QStringLiteral("/a") + r, "/b"}));

    // A binary file: every byte value, many times over.
    QByteArray binary;
    // Since 7 is odd, b * 7 + k runs through all 256 values once for each k, in an order shifted
    // by k. The 16384 bytes hold 64 CRs and 64 LFs, so there can be 129 lines at most, far below
    // the limit on entries.
    for (int k = 0; k < 64; ++k)
        for (int b = 0; b < 256; ++b)
            binary.append(char((b * 7 + k) & 0xff));
    auto bin = playlistfile::decode(binary, kFolder);
    EXPECT_GT(bin.count, 0);
    EXPECT_LE(bin.count, 9999);
}

TEST(PlaylistDecode, Utf8WhenMarkedOrValidThroughoutElseCp932)
{
    // The encoding is chosen for the file as a whole. In the row with "/caf\xc3\xa9" and
    // "/\x82\xa0", the first line alone would be UTF-8, but 82 A0 is not, so C3 A9 is read as two
    // half-width katakana. With the mark in front the same 82 A0 does not switch the file to
    // CP932: the name keeps its bytes.
    const struct
    {
        const char *label;
        QByteArray bytes;
        QStringList lines; // stored
        int32_t count;
    } cases[] = {
        {"UTF-8 from another player",
         "/caf\xc3\xa9.mp3\r\n/\xe6\x9b\xb2\r\n",
         {QStringLiteral("/caf\u00e9.mp3"), QStringLiteral("/曲")},
         2},
        {"the mark is not part of the first entry",
         kBom + "/a.mp3\r\n/b.mp3\r\n\r\n",
         {"/a.mp3", "/b.mp3", ""},
         2},
        {"the mark alone", kBom, {}, 0},
        {"marked, with a name that is not UTF-8", kBom + "/\x82\xa0.mp3\r\n/\xc3\xa9\r\n\r\n",
         namesOf({"/\x82\xa0.mp3", "/\xc3\xa9", ""}), 2},
        {"one sequence that is not UTF-8 makes it CP932",
         "/caf\xc3\xa9\r\n/\x82\xa0\r\n",
         {QStringLiteral("/cafﾃｩ"), QStringLiteral("/あ")},
         2},
        {"overlong form is not UTF-8", "/\xc0\xaf\r\n", {QStringLiteral("/ﾀｯ")}, 1},
        {"encoded surrogate is not UTF-8", "/\xed\xa0\x80\r\n", {fromCp932("/\xed\xa0\x80")}, 1},
        {"a mark further in is a character", "/a\xef\xbb\xbf\r\n", {QStringLiteral("/a\uFEFF")}, 1},
    };
    for (const auto &c : cases) {
        const playlistfile::Contents got = playlistfile::decode(c.bytes, kFolder);
        EXPECT_EQ(storedLines(got), c.lines) << c.label;
        EXPECT_EQ(got.count, c.count) << c.label;
    }
}

TEST(PlaylistDecode, JapaneseCp932FilesAreNeverTakenForUtf8)
{
    // Real names: kanji of the second level whose lead bytes are 0xE0..0xEF
    // (漾 E0 40, 齋 E2 56, 遙 EA A1, 凜 EA A3, 熙 EA A4), runs of half-width
    // katakana, NEC and IBM extensions, full-width forms.
    const QStringList names = {
        QStringLiteral("/音楽/宇多田ヒカル/First Love.mp3"),
        QStringLiteral("/ﾐｭｰｼﾞｯｸ/ﾃﾞｨｽｸ1/01 ﾄﾗｯｸ.mp3"),
        QStringLiteral("/C:\\My Music\\椎名林檎\\丸ノ内サディスティック.mp3"),
        QStringLiteral("/歌手/齋藤 遙/凜として咲く花/熙.mp3"),
        QStringLiteral("/漾/①Ⅱ㈱/髙橋＆﨑山/ｶﾗｵｹ～.mp3"),
        QStringLiteral("/ｱｲｳｴｵ/ﾊﾟﾋﾟﾌﾟﾍﾟﾎﾟ/ｬｭｮｯｰ｡｢｣､･.mp3"),
    };
    // The names are decoded one by one and then together. In the joined file a single name that is
    // clearly CP932 decides for the others and could hide one that would be taken for UTF-8 when
    // alone.
    QByteArray file;
    for (const QString &name : names) {
        const QByteArray line = toCp932(name) + "\r\n";
        // A name without a CP932 form would not survive this round trip, and the checks below
        // would then be about something else.
        ASSERT_EQ(fromCp932(line), name + QStringLiteral("\r\n")) << "fixture not CP932";
        const playlistfile::Contents one = playlistfile::decode(line, kFolder);
        EXPECT_EQ(one.count, 1);
        // value(0) gives an empty text when nothing was stored, so a wrong result fails the
        // comparison instead of reading past the end.
        EXPECT_EQ(storedLines(one).value(0), name);
        file += line;
    }
    // E0 to EF also start three-byte sequences in UTF-8, which makes these the lead bytes most
    // worth trying. The check makes sure an edit of the names does not lose them.
    ASSERT_TRUE(file.contains("\xe0\x40") && file.contains("\xea\xa1")) << "fixture lead bytes";
    // The added ending makes this a file as the program saves it, which is why one empty line is
    // expected after the names.
    const playlistfile::Contents all = playlistfile::decode(file + "\r\n", kFolder);
    EXPECT_EQ(storedLines(all), names + QStringList{""});

    // Every CP932 character alone in a path: none of them is UTF-8 there.
    int tried = 0;
    // With "/" before the code and "." after it, the code's own bytes have to form valid UTF-8 to
    // be mistaken. Bytes 81 to 9F cannot start a sequence, E0 and above need three bytes or more,
    // and C2 to DF need a second byte, but in CP932 they are single katakana and the next byte
    // here is ".".
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        // A1 to DF are half-width katakana of one byte. A trail of -1 stands for no second byte,
        // and the inner loop then ends after one round.
        for (int trail = (lead >= 0xA1 && lead <= 0xDF) ? -1 : 0x40; trail <= 0xFC; ++trail) {
            QByteArray code(1, char(lead));
            if (trail >= 0)
                code.append(char(trail));
            const QString c = fromCp932(code);
            // Codes that stand for no character, or that decode to more than one, are left out:
            // the loop visits the whole range of byte pairs, not just assigned ones.
            if (c.size() != 1 || c[0] == QChar(0xFFFD))
                continue;
            ++tried;
            const playlistfile::Contents got =
                playlistfile::decode("/" + code + ".mp3\r\n", kFolder);
            ASSERT_EQ(storedLines(got).value(0), QStringLiteral("/") + c + QStringLiteral(".mp3"))
                << "code " << code.toHex().constData();
            if (trail < 0)
                break;
        }
    }
    // Without this the test would also pass if the filter above skipped nearly all codes.
    EXPECT_GT(tried, 7000);
}

TEST(PlaylistDecode, LongLinesAndManyLines)
{
    const QByteArray longLine = "/" + QByteArray(100 * 1024, 'x');
    auto one = playlistfile::decode(longLine + "\r\n\r\n", kFolder);
    // The line is read by index next, so a wrong count has to end the test here.
    ASSERT_EQ(one.count, 1);
    // The line is ASCII, so its 102401 bytes become as many characters and the two sizes can be
    // compared.
    EXPECT_EQ(one.lines[0].size(), longLine.size());

    // Numbered paths with a chosen ending, and one more ending if emptyLast is set: for 2, CR LF
    // and true this is "/p1\r\n/p2\r\n\r\n".
    auto linesOf = [](int n, const char *ending, bool emptyLast) {
        QByteArray b;
        for (int i = 1; i <= n; ++i)
            b += "/p" + QByteArray::number(i) + ending;
        if (emptyLast)
            b += ending;
        return b;
    };
    // The program saves 9999 entries as 10000 lines; they open again.
    auto full = playlistfile::decode(linesOf(9999, "\r\n", true), kFolder);
    EXPECT_EQ(full.count, 9999);
    // With 9999 entries the closing empty line is not stored, unlike in the short files above
    // where it is the last stored line. Code that uses the lines cannot rely on finding it there.
    EXPECT_EQ(full.lines.size(), 9999u);
    EXPECT_EQ(full.lines.back(), QStringLiteral("/p9999"));
    EXPECT_EQ(playlistfile::decode(linesOf(9999, "\n", false), kFolder).count, 9999);

    // One entry over the limit is refused with and without the closing line, so that line cannot
    // make room for a further entry.
    for (const QByteArray &tooLong :
         {linesOf(10000, "\r\n", false), linesOf(10000, "\r\n", true), linesOf(20000, "\n", true)})
        EXPECT_THROW(playlistfile::decode(tooLong, kFolder), RunError);
}

TEST(PlaylistFileRead, ErrorsByKind)
{
    TempTree tree;
    tree.file("list.m3u", "A\r\n\r\n");
    tree.folder("folder.m3u");
    // Nothing holds the other end of this pipe. A plain open for reading would wait for a writer
    // and hang the test.
    ASSERT_EQ(::mkfifo((tree.root() + "/fifo.m3u").constData(), 0644), 0);

    const struct
    {
        const char *rel;
        RunError::Number number;
    } cases[] = {
        {"missing.m3u", RunError::FileNotFound},
        {"nofolder/list.m3u", RunError::FileNotFound},
        {"folder.m3u", RunError::FileIo},
        {"fifo.m3u", RunError::FileIo}, // refused, never waited on
    };
    for (const auto &c : cases) {
        try {
            playlistfile::read(tree.abs(QString::fromUtf8(c.rel)));
            // Reached when read() returned for a path it should refuse. This records the failure
            // and the loop goes on with the next path.
            ADD_FAILURE() << c.rel << " read";
        } catch (const RunError &e) {
            EXPECT_EQ(e.number(), c.number) << c.rel;
        }
    }
    EXPECT_EQ(playlistfile::read(tree.abs(QStringLiteral("list.m3u"))).count, 1);
    // The second argument is the largest size accepted. "A\r\n\r\n" is 5 bytes long, so 4 refuses
    // it and 5 still reads it, which puts the limit itself inside the range.
    EXPECT_THROW(playlistfile::read(tree.abs(QStringLiteral("list.m3u")), 4), RunError);
    EXPECT_EQ(playlistfile::read(tree.abs(QStringLiteral("list.m3u")), 5).count, 1);
}

TEST(PlaylistFileWrite, CreatesAndReplacesWithTheExactBytes)
{
    TempTree tree;
    const QString path = tree.abs(QStringLiteral("new.m3u"));
    playlistfile::write(path, "first\r\n\r\n");
    EXPECT_EQ(tree.read("new.m3u"), QByteArray("first\r\n\r\n"));

    // Sets a mode that differs from the usual one of a new file. If the replacement did not take
    // over the old file's mode, the check after the second write would show it.
    ASSERT_EQ(::chmod((tree.root() + "/new.m3u").constData(), 0640), 0);
    playlistfile::write(path, "\r\n");
    EXPECT_EQ(tree.read("new.m3u"), QByteArray("\r\n"));
    struct stat st;
    ASSERT_EQ(::stat((tree.root() + "/new.m3u").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // Through a symbolic link, to the file it names; the link stays a link.
    tree.link("new.m3u", "link.m3u");
    // Renaming a new file over the link's own name would turn the link into a plain file and leave
    // new.m3u with the old bytes. Both are looked at: the target by its content, the link by
    // lstat(), which does not follow it.
    playlistfile::write(tree.abs(QStringLiteral("link.m3u")), "via\r\n\r\n");
    EXPECT_EQ(tree.read("new.m3u"), QByteArray("via\r\n\r\n"));
    ASSERT_EQ(::lstat((tree.root() + "/link.m3u").constData(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    // A name that is not UTF-8 is written under its own bytes.
    const QString odd = fromFileSystemName(tree.root() + "/\x82\xa0.m3u");
    playlistfile::write(odd, "x\r\n\r\n");
    EXPECT_EQ(tree.read("\x82\xa0.m3u"), QByteArray("x\r\n\r\n"));

    // Names that start with a dot are listed just when Hidden is asked for. No name holding
    // ".vexa" may be left once the writes have succeeded.
    const QStringList names = QDir(tree.path()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_TRUE(names.filter(QStringLiteral(".vexa")).isEmpty()) << names.join(u' ').toStdString();
}

TEST(PlaylistFileWrite, FailureLeavesTheOldFileAsItWas)
{
    TempTree tree;
    tree.file("old.m3u", "old\r\n\r\n");
    tree.folder("dir.m3u");

    // Three targets that cannot be written: one in a folder that does not exist, one that is
    // itself a folder, and a link whose target lies in a missing folder. Throwing is not enough;
    // the listing at the end shows that nothing was created on the way.
    EXPECT_THROW(playlistfile::write(tree.abs(QStringLiteral("missing/x.m3u")), "x"), RunError);
    EXPECT_THROW(playlistfile::write(tree.abs(QStringLiteral("dir.m3u")), "x"), RunError);
    tree.link("nowhere/x.m3u", "dangling.m3u");
    EXPECT_THROW(playlistfile::write(tree.abs(QStringLiteral("dangling.m3u")), "x"), RunError);

    // A write that runs out of room part way: limit the size a file may have.
    struct rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Going over the size limit sends SIGXFSZ, which ends the process by default. With the signal
    // ignored the write call fails with an error instead, and that is the path to be tested.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Just the soft limit goes down. The hard one stays, so the process may raise its limit again
    // afterwards without special rights.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const QByteArray big(100000, 'y');
    // The outcome is kept in a flag and checked once the limit is back, since the limit holds for
    // any file the test process writes.
    bool threw = false;
    try {
        playlistfile::write(tree.abs(QStringLiteral("old.m3u")), big);
    } catch (const RunError &e) {
        threw = true;
        EXPECT_EQ(e.number(), RunError::FileIo);
    }
    // The same failure without an old file: here nothing may be left under the new name, not even
    // the first 4096 bytes.
    bool threwNew = false;
    try {
        playlistfile::write(tree.abs(QStringLiteral("fresh.m3u")), big);
    } catch (const RunError &) {
        threwNew = true;
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(threw);
    EXPECT_TRUE(threwNew);
    EXPECT_EQ(tree.read("old.m3u"), QByteArray("old\r\n\r\n"));
    EXPECT_EQ(tree.read("fresh.m3u"), QByteArray("<missing>"));
    // A link to nowhere is listed under System, so without that flag dangling.m3u would be
    // missing. dir.m3u is a folder and is left out by Files. A forgotten temporary file would
    // appear as a third name.
    const QStringList names =
        QDir(tree.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    EXPECT_EQ(names, (QStringList{"dangling.m3u", "old.m3u"}));
}

TEST(PlaylistFileWrite, ReadOnlyFileIsRefused)
{
    // The superuser is not held back by file modes, so the body needs a process without those
    // rights. It reports by its return value and stderr: 0 is a pass, 1 a failure, and kCannotRun
    // skips the test.
    const int result = runUnprivileged([] {
        // mkdtemp() writes the final name over the X characters, so this must be an array that can
        // be changed and not a pointer to a literal.
        char dirName[] = "/tmp/vexa-readonly-file-XXXXXX";
        if (!::mkdtemp(dirName))
            return kCannotRun;
        const QByteArray file = QByteArray(dirName) + "/ro.m3u";
        auto cleanUp = [&] { std::filesystem::remove_all(dirName); };
        const int fd = ::open(file.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        // The text is 8 bytes long. A shorter write counts as a failed setup, since the comparison
        // below needs the full content.
        const bool made = fd >= 0 && ::write(fd, "keep\r\n\r\n", 8) == 8;
        if (fd >= 0)
            ::close(fd);
        // The mode is taken down after the content is in place and the descriptor is closed.
        // Earlier, the file could not be opened again for writing.
        if (!made || ::chmod(file.constData(), 0444) != 0) {
            std::fprintf(stderr, "could not make the read-only file\n");
            cleanUp();
            return 1;
        }
        // Rights that do not bind (a capability) make the test meaningless.
        const int probe = ::open(file.constData(), O_WRONLY);
        // The file could be opened for writing in spite of mode 0444, so a refusal by write()
        // cannot be expected here and the test is skipped.
        if (probe >= 0) {
            ::close(probe);
            cleanUp();
            return kCannotRun;
        }
        // Stays 0 if nothing is thrown, which the end of the body takes as a write that went
        // through.
        int number = 0;
        try {
            playlistfile::write(QString::fromUtf8(file), "x");
        } catch (const RunError &e) {
            number = e.number();
        }
        QFile kept(QString::fromUtf8(file));
        // An error alone does not prove the file was spared: it could have been emptied before the
        // failure. So the content is read back, before cleanUp() removes it.
        const bool same = kept.open(QIODevice::ReadOnly) && kept.readAll() == "keep\r\n\r\n";
        cleanUp();
        if (number == 0)
            std::fprintf(stderr, "the read-only file was written\n");
        if (!same)
            std::fprintf(stderr, "the read-only file changed\n");
        // The condition covers both parts: 0 is returned if an error was thrown and the content is
        // unchanged, otherwise 1.
        return number != 0 && same ? 0 : 1;
    });
    if (result == kCannotRun)
        GTEST_SKIP() << "access rights cannot be made to bind here";
    EXPECT_EQ(result, 0) << "see the lines printed above";
}

struct stat statOf(const QByteArray &path)
{
    // A failed stat() marks the test as failed and the caller goes on with a zeroed struct. Two
    // failures in a row would compare equal, but the test has failed by then.
    struct stat st = {};
    if (::stat(path.constData(), &st) != 0)
        ADD_FAILURE() << "cannot stat " << path.constData();
    return st;
}

TEST(PlaylistFileWrite, HardLinksOwnerAndPermissionsSurvive)
{
    TempTree tree;
    tree.file("single.m3u", "old\r\n\r\n");
    tree.file("linked.m3u", "old\r\n\r\n");
    // Gives the file a second name, so that both names lead to the same inode and its link count
    // is 2.
    ASSERT_EQ(::link((tree.root() + "/linked.m3u").constData(),
                     (tree.root() + "/other-name.m3u").constData()),
              0);
    const struct
    {
        const char *rel;
        playlistfile::Written how;
    } cases[] = {
        {"single.m3u", playlistfile::Written::Renamed},
        // A rename would leave other-name.m3u with the old playlist.
        {"linked.m3u", playlistfile::Written::InPlace},
    };
    for (const auto &c : cases) {
        const QByteArray full = tree.root() + '/' + c.rel;
        // 0604 is an unusual mode, so a file created anew with default rights would not match it
        // by chance.
        ASSERT_EQ(::chmod(full.constData(), 0604), 0);
        // Taken before the write, as owner and link count depend on where the test runs and how
        // the file was made. For linked.m3u the count must still be 2 afterwards; a rename would
        // leave 1.
        const struct stat before = statOf(full);
        EXPECT_EQ(playlistfile::write(QString::fromUtf8(full), "a longer new playlist\r\n\r\n"),
                  c.how)
            << c.rel;
        EXPECT_EQ(tree.read(c.rel), QByteArray("a longer new playlist\r\n\r\n")) << c.rel;
        const struct stat after = statOf(full);
        EXPECT_EQ(after.st_mode & 07777, 0604u) << c.rel;
        EXPECT_EQ(after.st_uid, before.st_uid) << c.rel;
        EXPECT_EQ(after.st_nlink, before.st_nlink) << c.rel;
        // Shorter than before: nothing of the old bytes may remain.
        playlistfile::write(QString::fromUtf8(full), "x\r\n\r\n");
        EXPECT_EQ(tree.read(c.rel), QByteArray("x\r\n\r\n")) << c.rel;
    }
    // The other name must show the second write as well, and the equal inode numbers below prove
    // that it is still one file and not two with the same content.
    EXPECT_EQ(tree.read("other-name.m3u"), QByteArray("x\r\n\r\n"));
    EXPECT_EQ(statOf(tree.root() + "/other-name.m3u").st_ino,
              statOf(tree.root() + "/linked.m3u").st_ino);
}

TEST(PlaylistFileWrite, FailedRewriteInPlacePutsTheOldBytesBack)
{
    TempTree tree;
    tree.file("linked.m3u", "old\r\n\r\n");
    // The second name is what makes write() work in place, as the test above shows. With a single
    // name it would rename, and the old file would not be touched by a failed write.
    ASSERT_EQ(::link((tree.root() + "/linked.m3u").constData(),
                     (tree.root() + "/other-name.m3u").constData()),
              0);
    // The room is there (reserving it is not bound by the size limit), but
    // the write stops part way.
    struct rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // The new content of 100000 bytes goes over this limit, while the old content of 7 bytes fits
    // below it and can still be written back while the limit holds.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // Collected here and compared after the limit is restored. It stays 0 if write() returns
    // without an error.
    int number = 0;
    try {
        playlistfile::write(tree.abs(QStringLiteral("linked.m3u")), QByteArray(100000, 'y'));
    } catch (const RunError &e) {
        number = e.number();
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(number, RunError::FileIo);
    // The old file has been partly overwritten by the time the write fails, so these bytes must
    // have been kept beforehand and written again. The second name shares the file and must show
    // the same.
    EXPECT_EQ(tree.read("linked.m3u"), QByteArray("old\r\n\r\n"));
    EXPECT_EQ(tree.read("other-name.m3u"), QByteArray("old\r\n\r\n"));
}

TEST(PlaylistFileWrite, ReadOnlyFolderRewritesTheFileInPlace)
{
    const int result = runUnprivileged([] {
        char dirName[] = "/tmp/vexa-readonly-XXXXXX";
        if (!::mkdtemp(dirName))
            return kCannotRun;
        const QByteArray dir(dirName);
        const QByteArray file = dir + "/list.m3u";
        const QByteArray roFile = dir + "/locked.m3u";
        // Makes a file with content and an exact mode. The mode given to open() loses the bits in
        // the process's umask, so chmod() sets it again. A new file with mode 0444 can still be
        // filled through the descriptor that created it.
        auto put = [](const QByteArray &path, const char *text, mode_t mode) {
            const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC, mode);
            const bool ok = fd >= 0 && ::write(fd, text, strlen(text)) == ssize_t(strlen(text));
            if (fd >= 0)
                ::close(fd);
            return ok && ::chmod(path.constData(), mode) == 0;
        };
        auto content = [](const QByteArray &path) {
            QFile f(QString::fromUtf8(path));
            // A file that cannot be opened gives a text that no comparison below expects, so it
            // fails the check rather than passing as an empty file.
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
        };
        int step = 0;
        // Numbers the checks as they run and prints those that fail, since the body has just its
        // return value to report with.
        auto check = [&](bool ok, const char *what) {
            ++step;
            if (!ok && step < 64)
                std::fprintf(stderr, "step %d failed: %s\n", step, what);
            return ok;
        };
        // The folder loses its write right last, because both files have to be created in it
        // first.
        bool ok = put(file, "old\r\n\r\n", 0640) && put(roFile, "keep\r\n\r\n", 0444) &&
                  ::chmod(dirName, 0555) == 0;
        // Rights that do not bind (a capability) make the test meaningless.
        const int probe = ::open((dir + "/probe").constData(), O_CREAT | O_WRONLY, 0600);
        // Either the setup failed or a new file could be made in the read-only folder. Neither
        // says anything about write(), so the folder is removed and the test is skipped. The
        // folder gets its write right back first, as removing names from it needs that.
        if (!ok || probe >= 0) {
            if (probe >= 0)
                ::close(probe);
            ::chmod(dirName, 0700);
            std::filesystem::remove_all(dirName);
            return kCannotRun;
        }

        // Starts with a value the first check does not accept, so a write() that throws fails that
        // check without a flag of its own.
        playlistfile::Written how = playlistfile::Written::Created;
        try {
            how = playlistfile::write(QString::fromUtf8(file), "new entry\r\n\r\n");
        } catch (const RunError &) {
        }
        // check() stands to the left of "&& ok" so that it runs after an earlier failure too. The
        // other way round the first failure would silence the rest.
        ok = check(how == playlistfile::Written::InPlace, "written in place") && ok;
        ok = check(content(file) == "new entry\r\n\r\n", "new bytes") && ok;
        struct stat st = {};
        // In place the file keeps its inode and with it the mode 0640 it was given above.
        ok = check(::stat(file.constData(), &st) == 0 && (st.st_mode & 07777) == 0640,
                   "permissions kept") &&
             ok;
        // What the folder still refuses: a new file, and a read-only one.
        int numberNew = 0;
        int numberRo = 0;
        try {
            playlistfile::write(QString::fromUtf8(dir + "/new.m3u"), "x\r\n\r\n");
        } catch (const RunError &e) {
            numberNew = e.number();
        }
        try {
            playlistfile::write(QString::fromUtf8(roFile), "x\r\n\r\n");
        } catch (const RunError &e) {
            numberRo = e.number();
        }
        ok = check(numberNew == RunError::PathAccess, "new file refused") && ok;
        ok = check(numberRo == RunError::PathAccess, "read-only file refused") && ok;
        ok = check(content(roFile) == "keep\r\n\r\n", "read-only file kept") && ok;
        // Hidden names are listed too, so that a temporary file left by an attempt would be seen.
        ok = check(QDir(QString::fromUtf8(dir))
                           .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot) ==
                       QStringList({"list.m3u", "locked.m3u"}),
                   "nothing else in the folder") &&
             ok;
        ::chmod(dirName, 0700);
        // Removing the files takes a write right on the folder, which is why the mode goes back to
        // 0700 on the line before.
        std::filesystem::remove_all(dirName);
        return ok ? 0 : 1;
    });
    if (result == kCannotRun)
        GTEST_SKIP() << "access rights cannot be made to bind here";
    EXPECT_EQ(result, 0) << "see the steps printed above";
}

TEST(PlaylistFileWrite, StickyFolderRewritesAnotherUsersFileInPlace)
{
    // A shared folder such as /tmp takes the new file, but only the owner may
    // rename over the old one. Needs a file of another user: made as root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs the superuser to make a file of another user";
    TempTree tree;
    const QByteArray dir = tree.root() + "/shared";
    const QByteArray file = dir + "/list.m3u";
    tree.file("shared/list.m3u", "old\r\n\r\n");
    // The leading 1 is the sticky bit: anyone may create files here, but a name may be removed or
    // replaced just by the owner of the file or of the folder, or by the superuser.
    ASSERT_EQ(::chmod(dir.constData(), 01777), 0);
    // The unprivileged process has to pass through this folder to reach the shared one below it.
    ASSERT_EQ(::chmod(tree.root().constData(), 0755), 0);
    // The other user may write the file's content. Without that the rewrite in place would be
    // refused as well.
    ASSERT_EQ(::chmod(file.constData(), 0666), 0);

    const int result = runUnprivileged([&] {
        // Starts as Created, so InPlace can come from the return value of write() alone.
        playlistfile::Written how = playlistfile::Written::Created;
        try {
            how = playlistfile::write(QString::fromUtf8(file), "new\r\n\r\n");
        } catch (const RunError &e) {
            std::fprintf(stderr, "write threw %d\n", e.number());
            return 1;
        }
        if (how != playlistfile::Written::InPlace) {
            std::fprintf(stderr, "not written in place\n");
            return 2;
        }
        return 0;
    });
    if (result == kCannotRun)
        GTEST_SKIP() << "access rights cannot be made to bind here";
    EXPECT_EQ(result, 0);
    // These checks run after the body has ended, outside the unprivileged call. An owner of 0
    // shows that the old file was kept: one made by the unprivileged user and renamed over it
    // would belong to that user.
    EXPECT_EQ(tree.read("shared/list.m3u"), QByteArray("new\r\n\r\n"));
    EXPECT_EQ(statOf(file).st_uid, 0u);
    EXPECT_EQ(QDir(QString::fromUtf8(dir))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"list.m3u"});
}

TEST(PlaylistFile, ProgramFilesReadBackExactly)
{
    TempTree tree;
    // Entries that a reader could easily change: an empty one, one with "#" after the slash, a
    // backslash, dot parts and a slash at the end. Those that are not empty start with "/", so no
    // folder is put in front and nothing is cleaned.
    const QStringList items = {"/a/曲.mp3",   "",   "/#not a comment", "/C:\\x~y.mp3", "/ｶﾅ/①.mp3",
                               "/a/./b/../c", "/x/"};
    // The first list has a CP932 form throughout and is saved that way. The second holds bytes
    // that are not UTF-8 and is saved as marked UTF-8, over the file of the first round.
    for (const QStringList &list : {items, namesOf({"/\x82\xa0\xff.mp3", "/a/../b\xfe"})}) {
        playlistfile::write(tree.abs(QStringLiteral("l.m3u")), playlistfile::encode(listOf(list)));
        const playlistfile::Contents back = playlistfile::read(tree.abs(QStringLiteral("l.m3u")));
        // The first list has 7 entries, its empty one included, and is read back as 8 stored lines
        // with a count of 7. The eighth is the closing line.
        EXPECT_EQ(back.count, list.size());
        EXPECT_EQ(storedLines(back), list + QStringList{""});
    }
}

TEST(PlaylistFile, NamesHoldingALineFeedSurviveSaveAndReopen)
{
    // CP932 and UTF-8 files, a name of LFs only, one with "#" or a URI
    // after its LF.
    const QStringList cases[] = {
        {"/m/a\nb.mp3", "/m/c.mp3"},
        {QStringLiteral("/m/caf\u00e9\n.mp3"), "/m/\n\n"},
        {"/m/x\n#EXTM3U", "/m/y\nfile:///z.mp3", ""},
        {QStringLiteral("/曲\n"), "/m/\n"},
    };
    TempTree dir;
    const QString path = dir.path() + QStringLiteral("/lf.m3u");
    for (const QStringList &entries : cases) {
        // The CR LF endings written here are what lets the reader take a lone LF as part of a name
        // rather than as the end of a line.
        const QByteArray bytes = playlistfile::encode(listOf(entries));
        playlistfile::write(path, bytes);
        const playlistfile::Contents back = playlistfile::read(path);
        EXPECT_EQ(back.count, entries.size()) << entries.join('|').toStdString();
        // Cutting at the count takes off the closing line but keeps an empty last entry: the third
        // list has three entries, the last one empty, and three of its four stored lines are
        // compared.
        EXPECT_EQ(storedLines(back).mid(0, back.count), entries) << entries.join('|').toStdString();
    }
}

TEST(PlaylistFile, M3u8IsUtf8ReadAndWritten)
{
    // No mark and a name that is not UTF-8: by its content a CP932 file,
    // by its name UTF-8, with every name kept as its bytes.
    TempTree dir;
    // FF does not occur in UTF-8 at all, so this one byte decides the encoding when the content is
    // judged.
    const QByteArray bytes("#EXTM3U\n/m/\xe6\x9b\xb2.mp3\n/m/\xff.mp3\n");
    const QStringList utf8 = namesOf({"/m/\xe6\x9b\xb2.mp3", "/m/\xff.mp3"});
    for (const char *name : {"a.m3u8", "b.M3U8"}) {
        const QString path = dir.path() + u'/' + QString::fromLatin1(name);
        playlistfile::write(path, bytes);
        EXPECT_EQ(storedLines(playlistfile::read(path)), utf8) << name;
    }
    const QString m3u = dir.path() + QStringLiteral("/c.m3u");
    playlistfile::write(m3u, bytes);
    // The same bytes under a .m3u name: E6 9B B2, one character in UTF-8, is read as CP932, and FF
    // turns into the replacement character. The byte itself is lost in that text, which is why the
    // name's ending has to be looked at.
    EXPECT_EQ(storedLines(playlistfile::read(m3u)),
              (QStringList{QStringLiteral("/m/") + fromCp932("\xe6\x9b\xb2") + ".mp3",
                           QStringLiteral("/m/\ufffd.mp3")}));
    // Written: the UTF-8 form whatever the names, so that it reads back.
    EXPECT_EQ(playlistfile::encodingOf(QStringLiteral("/x/a.M3u8")), playlistfile::Encoding::Utf8);
    EXPECT_EQ(playlistfile::encodingOf(QStringLiteral("/x/a.m3u")), playlistfile::Encoding::Detect);
    // Both names have a CP932 form, so without an encoding the list is saved as CP932. Asking for
    // UTF-8 must override that and add the mark.
    const TrackList list = listOf({QStringLiteral("/曲.mp3"), "/a.mp3"});
    EXPECT_EQ(playlistfile::encode(list, playlistfile::Encoding::Utf8),
              kBom + "/\xe6\x9b\xb2.mp3\r\n/a.mp3\r\n\r\n");
    EXPECT_EQ(playlistfile::encode(list), QByteArray("/\x8b\xc8.mp3\r\n/a.mp3\r\n\r\n"));
}

TEST(PlaylistFile, BackslashEntriesThatNameNoFileAreTriedWithSlashes)
{
    TempTree dir;
    const QString root = dir.path();
    // "sub\\y.mp3" exists both as a name with a backslash and as a file in the folder "sub". The
    // two files are needed to show which reading is tried first.
    for (const char *file : {"music/x.mp3", "lists/sub\\y.mp3", "lists/sub/y.mp3"})
        dir.file(file);
    const QString list = root + QStringLiteral("/lists/w.m3u");
    // The third entry names no file in either reading and must keep its backslash, so a missing
    // file does not change the entry's text.
    playlistfile::write(list, "..\\music\\x.mp3\r\nsub\\y.mp3\r\n..\\none.mp3\r\n\r\n");
    const playlistfile::Contents got = playlistfile::read(list);
    EXPECT_EQ(storedLines(got),
              (QStringList{root + "/music/x.mp3",      // only the slashes name a file
                           root + "/lists/sub\\y.mp3", // the name itself is a file
                           root + "/lists/..\\none.mp3", ""}));
    EXPECT_EQ(got.count, 3);
}

// A playlist reached through /proc/self/fd lies in a folder whose names are
// the open file descriptors: the reading must see the same names as any
// other look at that folder, not one more for the descriptor it reads with.
TEST(PlaylistFile, ReadingTheFileAddsNoNameToItsFolder)
{
    // This file has no name in a normal folder and is reached through its descriptor alone, so the
    // descriptor has to stay open until both readings are done.
    const int fd = ::memfd_create("vexa-list", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    QByteArray bytes;
    // The lines "0\" to "63\" name no file as they stand. With slashes, "7\" becomes "7/" and
    // names descriptor 7 if that is open. A new descriptor gets the lowest free number, so one
    // held by the reader while it looks up names would turn one more entry into a path.
    for (int n = 0; n < 64; ++n)
        bytes += QByteArray::number(n) + "\\\r\n";
    ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
    const QString path = QStringLiteral("/proc/self/fd/%1").arg(fd);
    const playlistfile::Contents fromFile = playlistfile::read(path);
    // Decodes the same bytes with the same folder, encoding and file test, but with no playlist
    // file opened for it. The two results can differ just by what the reading itself adds to the
    // folder.
    const playlistfile::Contents fromBytes =
        playlistfile::decode(bytes, QStringLiteral("/proc/self/fd"), playlistfile::encodingOf(path),
                             playlistfile::namesFile);
    ::close(fd);
    EXPECT_EQ(storedLines(fromFile), storedLines(fromBytes));
}

TEST(PlaylistFile, RelativeEntriesNameFilesBesideThePlaylist)
{
    TempTree tree;
    // Just the playlist is made, not the tracks it names: entries are resolved by their text and
    // need not exist. From "music/lists", "../a.mp3" leads to "music/a.mp3".
    tree.file("music/lists/mine.m3u", "#EXTM3U\n#EXTINF:1,a\n../a.mp3\nb.mp3\n/abs.mp3\n");
    tree.file("d\xff/l.m3u", "x.mp3\r\n");
    const playlistfile::Contents got =
        playlistfile::read(tree.abs(QStringLiteral("music/lists/mine.m3u")));
    EXPECT_EQ(storedLines(got),
              (QStringList{tree.abs(QStringLiteral("music/a.mp3")),
                           tree.abs(QStringLiteral("music/lists/b.mp3")), "/abs.mp3"}));
    // A folder whose name is not UTF-8 keeps its bytes in the entry.
    const playlistfile::Contents raw =
        playlistfile::read(fromFileSystemName(tree.root() + "/d\xff/l.m3u"));
    ASSERT_EQ(raw.count, 1);
    // Compared as bytes, since FF has no character of its own and equal bytes are what opening the
    // file depends on.
    EXPECT_EQ(toFileSystemName(raw.lines[0]), tree.root() + "/d\xff/x.mp3");
}

} // namespace

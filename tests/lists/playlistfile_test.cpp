#include "lists/playlistfile.h"
#include "lists/tracklist.h"
#include "platform/fsname.h"
#include "scripted.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

TrackList listOf(const QStringList &items)
{
    TrackList list;
    for (const QString &s : items)
        list.append(s);
    return list;
}

QStringList storedLines(const playlistfile::Contents &c)
{
    return QStringList(c.lines.begin(), c.lines.end());
}

TEST(PlaylistEncode, EveryEntryThenOneMoreLineEnding)
{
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
        {"no CP932 form",
         {QStringLiteral("/caf\u00e9/\U0001F3B5.mp3")},
         QByteArray("/caf?/?.mp3\r\n\r\n")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(playlistfile::encode(listOf(c.entries)), c.bytes) << c.label;
}

TEST(PlaylistDecode, LineRules)
{
    const struct
    {
        const char *label;
        QByteArray bytes;
        QStringList lines; // stored
        int32_t count;
    } cases[] = {
        {"program's own file", "A\r\nB\r\n\r\n", {"A", "B", ""}, 2},
        {"program's empty playlist", "\r\n", {""}, 0},
        {"zero bytes", "", {}, 0},
        {"single ending after the last path", "A\r\nB\r\n", {"A", "B"}, 2},
        {"no ending after the last path", "A\r\nB", {"A", "B"}, 2},
        {"one line", "A", {"A"}, 1},
        {"LF endings", "A\nB\n", {"A", "B"}, 2},
        {"CR endings", "A\rB\r\r", {"A", "B", ""}, 2},
        {"LF CR is two endings", "A\n\rB", {"A", "", "B"}, 3},
        {"empty line inside", "A\r\n\r\nB\r\n\r\n", {"A", "", "B", ""}, 3},
        {"empty last entry of the program's file", "A\r\n\r\n\r\n", {"A", "", ""}, 2},
        {"number sign is an entry", "#EXTM3U\r\n#x\r\n", {"#EXTM3U", "#x"}, 2},
        {"spaces kept", " a \r\n\t\r\n", {" a ", "\t"}, 2},
        {"NUL inside", QByteArray("a\0b\r\n", 5), {QStringLiteral("a") + QChar(u'\0') + u'b'}, 1},
    };
    for (const auto &c : cases) {
        const playlistfile::Contents got = playlistfile::decode(c.bytes);
        EXPECT_EQ(storedLines(got), c.lines) << c.label;
        EXPECT_EQ(got.count, c.count) << c.label;
    }
}

TEST(PlaylistDecode, OddBytesBecomeTextAndNeverBreakTheLines)
{
    const QChar r(0xFFFD);
    // UTF-8 byte-order mark: not recognised, part of the first entry.
    auto bom = playlistfile::decode(QByteArray("\xef\xbb\xbf/a.mp3\r\n/b.mp3\r\n\r\n"));
    ASSERT_EQ(bom.count, 2);
    EXPECT_TRUE(bom.lines[0].endsWith(u"/a.mp3"));
    EXPECT_GT(bom.lines[0].size(), 6);
    EXPECT_EQ(bom.lines[1], QStringLiteral("/b.mp3"));

    // A lead byte right before the ending does not swallow it.
    auto cut = playlistfile::decode(QByteArray("a\x81\r\nb\r\n"));
    EXPECT_EQ(storedLines(cut), (QStringList{QStringLiteral("a") + r, "b"}));

    // A binary file: every byte value, many times over.
    QByteArray binary;
    for (int k = 0; k < 64; ++k)
        for (int b = 0; b < 256; ++b)
            binary.append(char((b * 7 + k) & 0xff));
    auto bin = playlistfile::decode(binary);
    EXPECT_GT(bin.count, 0);
    EXPECT_LE(bin.count, 9999);
}

TEST(PlaylistDecode, LongLinesAndManyLines)
{
    const QByteArray longLine(100 * 1024, 'x');
    auto one = playlistfile::decode(longLine + "\r\n\r\n");
    ASSERT_EQ(one.count, 1);
    EXPECT_EQ(one.lines[0].size(), longLine.size());

    auto linesOf = [](int n, const char *ending, bool emptyLast) {
        QByteArray b;
        for (int i = 1; i <= n; ++i)
            b += "/p" + QByteArray::number(i) + ending;
        if (emptyLast)
            b += ending;
        return b;
    };
    // The program saves 9999 entries as 10000 lines; they open again.
    auto full = playlistfile::decode(linesOf(9999, "\r\n", true));
    EXPECT_EQ(full.count, 9999);
    EXPECT_EQ(full.lines.size(), 9999u);
    EXPECT_EQ(full.lines.back(), QStringLiteral("/p9999"));
    EXPECT_EQ(playlistfile::decode(linesOf(9999, "\n", false)).count, 9999);

    for (const QByteArray &tooLong :
         {linesOf(10000, "\r\n", false), linesOf(10000, "\r\n", true), linesOf(20000, "\n", true)})
        EXPECT_THROW(playlistfile::decode(tooLong), VbError);
}

TEST(PlaylistFileRead, ErrorsByKind)
{
    TempTree tree;
    tree.file("list.m3u", "A\r\n\r\n");
    tree.folder("folder.m3u");
    ASSERT_EQ(::mkfifo((tree.root() + "/fifo.m3u").constData(), 0644), 0);

    const struct
    {
        const char *rel;
        VbError::Number number;
    } cases[] = {
        {"missing.m3u", VbError::FileNotFound},
        {"nofolder/list.m3u", VbError::FileNotFound},
        {"folder.m3u", VbError::FileIo},
        {"fifo.m3u", VbError::FileIo}, // refused, never waited on
    };
    for (const auto &c : cases) {
        try {
            playlistfile::read(tree.abs(QString::fromUtf8(c.rel)));
            ADD_FAILURE() << c.rel << " read";
        } catch (const VbError &e) {
            EXPECT_EQ(e.number(), c.number) << c.rel;
        }
    }
    EXPECT_EQ(playlistfile::read(tree.abs(QStringLiteral("list.m3u"))).count, 1);
    EXPECT_THROW(playlistfile::read(tree.abs(QStringLiteral("list.m3u")), 4), VbError);
    EXPECT_EQ(playlistfile::read(tree.abs(QStringLiteral("list.m3u")), 5).count, 1);
}

TEST(PlaylistFileWrite, CreatesAndReplacesWithTheExactBytes)
{
    TempTree tree;
    const QString path = tree.abs(QStringLiteral("new.m3u"));
    playlistfile::write(path, "first\r\n\r\n");
    EXPECT_EQ(tree.read("new.m3u"), QByteArray("first\r\n\r\n"));

    ASSERT_EQ(::chmod((tree.root() + "/new.m3u").constData(), 0640), 0);
    playlistfile::write(path, "\r\n");
    EXPECT_EQ(tree.read("new.m3u"), QByteArray("\r\n"));
    struct stat st;
    ASSERT_EQ(::stat((tree.root() + "/new.m3u").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // Through a symbolic link, to the file it names; the link stays a link.
    tree.link("new.m3u", "link.m3u");
    playlistfile::write(tree.abs(QStringLiteral("link.m3u")), "via\r\n\r\n");
    EXPECT_EQ(tree.read("new.m3u"), QByteArray("via\r\n\r\n"));
    ASSERT_EQ(::lstat((tree.root() + "/link.m3u").constData(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    // A name that is not UTF-8 is written under its own bytes.
    const QString odd = fromFileSystemName(tree.root() + "/\x82\xa0.m3u");
    playlistfile::write(odd, "x\r\n\r\n");
    EXPECT_EQ(tree.read("\x82\xa0.m3u"), QByteArray("x\r\n\r\n"));

    const QStringList names = QDir(tree.path()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_TRUE(names.filter(QStringLiteral(".vexa")).isEmpty()) << names.join(u' ').toStdString();
}

TEST(PlaylistFileWrite, FailureLeavesTheOldFileAsItWas)
{
    TempTree tree;
    tree.file("old.m3u", "old\r\n\r\n");
    tree.folder("dir.m3u");

    EXPECT_THROW(playlistfile::write(tree.abs(QStringLiteral("missing/x.m3u")), "x"), VbError);
    EXPECT_THROW(playlistfile::write(tree.abs(QStringLiteral("dir.m3u")), "x"), VbError);
    tree.link("nowhere/x.m3u", "dangling.m3u");
    EXPECT_THROW(playlistfile::write(tree.abs(QStringLiteral("dangling.m3u")), "x"), VbError);

    // A write that runs out of room part way: limit the size a file may have.
    struct rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const QByteArray big(100000, 'y');
    bool threw = false;
    try {
        playlistfile::write(tree.abs(QStringLiteral("old.m3u")), big);
    } catch (const VbError &e) {
        threw = true;
        EXPECT_EQ(e.number(), VbError::FileIo);
    }
    bool threwNew = false;
    try {
        playlistfile::write(tree.abs(QStringLiteral("fresh.m3u")), big);
    } catch (const VbError &) {
        threwNew = true;
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(threw);
    EXPECT_TRUE(threwNew);
    EXPECT_EQ(tree.read("old.m3u"), QByteArray("old\r\n\r\n"));
    EXPECT_EQ(tree.read("fresh.m3u"), QByteArray("<missing>"));
    const QStringList names =
        QDir(tree.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    EXPECT_EQ(names, (QStringList{"dangling.m3u", "old.m3u"}));
}

TEST(PlaylistFileWrite, ReadOnlyFileIsRefused)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "access rights do not bind the superuser";
    TempTree tree;
    tree.file("ro.m3u", "keep\r\n\r\n");
    ASSERT_EQ(::chmod((tree.root() + "/ro.m3u").constData(), 0444), 0);
    EXPECT_THROW(playlistfile::write(tree.abs(QStringLiteral("ro.m3u")), "x"), VbError);
    EXPECT_EQ(tree.read("ro.m3u"), QByteArray("keep\r\n\r\n"));
}

TEST(PlaylistFile, ProgramFilesReadBackExactly)
{
    TempTree tree;
    const QStringList items = {"/a/曲.mp3", "", "#not a comment", "C:\\x~y.mp3", "/ｶﾅ/①.mp3"};
    playlistfile::write(tree.abs(QStringLiteral("l.m3u")), playlistfile::encode(listOf(items)));
    const playlistfile::Contents back = playlistfile::read(tree.abs(QStringLiteral("l.m3u")));
    EXPECT_EQ(back.count, items.size());
    EXPECT_EQ(storedLines(back), items + QStringList{""});
}

} // namespace

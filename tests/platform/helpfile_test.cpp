/*
 * Feeds help text to HelpFile::parse and checks the pages, titles and HTML it yields, or the
 * refusal it reports. Loading is tested on real paths, where a missing file must be told from one
 * that exists but cannot be read. The last test loads the help file in the source tree, follows
 * its links from the contents page and looks for the texts it has to mention.
 */
#include "platform/helpfile.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>
#include <sys/stat.h>

namespace {

// Puts the header line in front of body, so a case that tests the header itself has to build its
// bytes without this helper. The body is a C string and ends at its first zero byte.
QByteArray file(const char *body)
{
    return QByteArray("VEXA-HELP 1\n") + body;
}

} // namespace

TEST(HelpFile, ParsesPagesBlocksAndLinks)
{
    // The comment line and the "| - | - |" row leave nothing in the HTML, and the two text lines
    // join with a space. The link to keys comes before that page is defined, so a link target
    // cannot be judged while its line is being read.
    const HelpFile f = HelpFile::parse(file("; a comment\n"
                                            "= contents 目次\n"
                                            "First line\n"
                                            "joined <b>literally</b> & more.\n"
                                            "\n"
                                            "- see [[keys|キー]]\n"
                                            "| a | b |\n"
                                            "| - | - |\n"
                                            "| c | [[contents|戻る]] |\n"
                                            "= keys キー 一覧\n"
                                            "F1\n"));
    ASSERT_EQ(f.status, HelpFile::Status::Ok) << f.error.toStdString();
    ASSERT_EQ(f.pages.size(), 2);
    const HelpPage *contents = f.page(QStringLiteral("contents"));
    // Stops here on null, since the pointer is dereferenced next.
    ASSERT_TRUE(contents);
    EXPECT_EQ(contents->title, QStringLiteral("目次"));
    EXPECT_EQ(contents->html,
              QStringLiteral("<p>First line joined &lt;b&gt;literally&lt;/b&gt; &amp; more.</p>\n"
                             "<ul>\n<li>see <a href=\"page:keys\">キー</a></li>\n</ul>\n"
                             "<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\">\n"
                             "<tr><td>a</td><td>b</td></tr>\n"
                             "<tr><td>c</td><td><a href=\"page:contents\">戻る</a></td></tr>\n"
                             "</table>\n"));
    // Only the first space after the id separates; the title keeps its own space.
    EXPECT_EQ(f.page(QStringLiteral("keys"))->title, QStringLiteral("キー 一覧"));
    EXPECT_EQ(f.page(QStringLiteral("none")), nullptr);
}

TEST(HelpFile, AcceptsByteOrderMarkAndCrLf)
{
    // The hex escape \xBF ends at the V, which is no hex digit, so the header can follow the byte
    // order mark in the same literal.
    const HelpFile f =
        HelpFile::parse(QByteArray("\xEF\xBB\xBFVEXA-HELP 1\r\n= contents 目次\r\nText\r\n"));
    ASSERT_EQ(f.status, HelpFile::Status::Ok) << f.error.toStdString();
    EXPECT_EQ(f.pages.at(0).html, QStringLiteral("<p>Text</p>\n"));
}

TEST(HelpFile, RefusesMalformedFiles)
{
    // The length 6 given for "another format" keeps its zero bytes, where a plain C string would
    // end at the first. The last row comes to kMaxBytes + 12 bytes, because file() adds the
    // 12-byte header line.
    const struct
    {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"empty file", QByteArray()},
        {"no header", QByteArray("= contents 目次\n")},
        {"another format", QByteArray("?_\x03\x00\x00\x00", 6)},
        {"not UTF-8", file("= contents \x82\xa0\n")},
        {"no contents page", file("= keys キー\n")},
        {"text before the first page", file("stray\n= contents 目次\n")},
        {"page line without title", file("= contents\n")},
        {"page id with capitals", file("= Contents 目次\n")},
        {"page defined twice", file("= contents a\n= contents b\n")},
        {"unterminated link", file("= contents a\nsee [[keys|x\n")},
        {"link without label", file("= contents a\nsee [[contents]]\n")},
        {"link to a missing page", file("= contents a\nsee [[keys|キー]]\n")},
        {"larger than the limit", file(QByteArray(HelpFile::kMaxBytes, 'x').constData())},
    };
    for (const auto &c : cases) {
        const HelpFile f = HelpFile::parse(c.bytes);
        // A refusal carries a reason and no pages, even when a good page came before the bad line,
        // as in "page defined twice".
        EXPECT_EQ(f.status, HelpFile::Status::BadFormat) << c.name;
        EXPECT_FALSE(f.error.isEmpty()) << c.name;
        EXPECT_TRUE(f.pages.isEmpty()) << c.name;
    }
}

TEST(HelpFile, LoadTellsMissingFromUnreadable)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString good = dir.filePath(QStringLiteral("good.hlp"));
    {
        // The inner scope closes the file, so its bytes are written out before load() reads them.
        QFile f(good);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(file("= contents 目次\n"));
    }
    const QString fifo = dir.filePath(QStringLiteral("fifo.hlp"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    // Only a path where nothing exists gives NotFound; something that exists but is no regular
    // file gives Unreadable.
    const struct
    {
        const char *name;
        QString path;
        HelpFile::Status status;
    } cases[] = {
        {"a help file", good, HelpFile::Status::Ok},
        {"doubled separator", dir.path() + QStringLiteral("//good.hlp"), HelpFile::Status::Ok},
        {"missing", dir.filePath(QStringLiteral("none.hlp")), HelpFile::Status::NotFound},
        {"a folder", dir.path(), HelpFile::Status::Unreadable},
        // A FIFO nobody writes to would block a reader for ever.
        {"a FIFO", fifo, HelpFile::Status::Unreadable},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HelpFile::load(c.path).status, c.status) << c.name;
}

TEST(HelpFile, ShippedHelpIsComplete)
{
    // Read from the source tree, so that tree must be present when the test runs.
    const HelpFile f = HelpFile::load(QStringLiteral(VEXA_SOURCE_DIR "/data/Vexa.hlp"));
    ASSERT_EQ(f.status, HelpFile::Status::Ok) << f.error.toStdString();

    // Every page can be reached from the contents page.
    QStringList reached = {QStringLiteral("contents")};
    // The list grows while it is walked. If contents links to keys, it becomes {contents, keys}
    // and the page of keys is searched next. The loop ends because an id is added only once.
    for (int i = 0; i < reached.size(); ++i) {
        // page() cannot give null here: a file without a contents page is refused, and the other
        // ids are taken from f.pages.
        const QString html = f.page(reached.at(i))->html;
        for (const HelpPage &p : f.pages)
            if (html.contains(QStringLiteral("href=\"page:%1\"").arg(p.id)) &&
                !reached.contains(p.id))
                reached.append(p.id);
    }
    // Page ids are unique, since a page defined twice is refused, so equal counts mean that no
    // page is left unreached.
    EXPECT_EQ(reached.size(), f.pages.size());

    // The texts are searched in the HTML, where characters such as & and < are escaped. A wanted
    // text containing one would have to be given in its escaped form.
    QString all;
    for (const HelpPage &p : f.pages)
        all += p.html;
    // The buttons by their tooltips, every menu command, every shortcut, the
    // playlist format and the limit.
    for (const char *text : {"再生",
                             "一時停止",
                             "停止",
                             "一曲戻す",
                             "一曲進む",
                             "プレイリストに追加します",
                             "開く(O)",
                             "フォルダから開く(D)",
                             "新規作成(N)",
                             "プレイリストを開く(P)",
                             "上書き保存(O)",
                             "名前を付けて保存(S)",
                             "終了(X)",
                             "再生リスト(L)",
                             "プレイリスト(P)",
                             "目次(T)",
                             "バージョン情報(A)",
                             "Ctrl+O",
                             "Ctrl+F",
                             "Ctrl+P",
                             "Ctrl+S",
                             "F1",
                             "CR LF",
                             "932",
                             "9999"})
        EXPECT_TRUE(all.contains(QString::fromUtf8(text))) << text;
}

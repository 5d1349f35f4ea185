// The rule that reads text without a declared encoding (tags, file names
// that are not UTF-8) as code page 932 or leaves it Latin-1, on real names:
// Japanese titles and artists as Japanese Windows taggers wrote them, and
// European names as Latin-1 (or Windows-1252) taggers did.
#include "platform/cp932.h"
#include "platform/fsname.h"
#include "platform/legacytext.h"

#include <gtest/gtest.h>

namespace {

QByteArray cp932(const QString &text)
{
    const std::optional<QByteArray> bytes = toCp932Exact(text);
    EXPECT_TRUE(bytes.has_value()) << qPrintable(text);
    return bytes.value_or(QByteArray());
}

QByteArray latin1(const QString &text)
{
    return text.toLatin1();
}

enum class Reads
{
    Cp932,
    Latin1
};

struct TagCase
{
    const char *label;
    QByteArray bytes;
    Reads reads;
};

TEST(LegacyText, JapaneseReadsAsCp932AndEuropeanNamesStayLatin1)
{
    const TagCase cases[] = {
        // Kana, and kanji with kana.
        {"hiragana", cp932(QStringLiteral("ひらがな")), Reads::Cp932},
        {"katakana", cp932(QStringLiteral("カタカナ")), Reads::Cp932},
        {"kanji and kana", cp932(QStringLiteral("日本語のタイトル")), Reads::Cp932},
        {"artist, kanji and katakana", cp932(QStringLiteral("宇多田ヒカル")), Reads::Cp932},
        {"kana beside ASCII", cp932(QStringLiteral("B'z - いつかのメリークリスマス")),
         Reads::Cp932},
        // Kanji alone, also where each first byte is a Latin lead.
        {"kanji", cp932(QStringLiteral("椎名林檎")), Reads::Cp932},
        {"kanji of the Œ row", cp932(QStringLiteral("月光")), Reads::Cp932},
        {"rarer kanji", cp932(QStringLiteral("薔薇")), Reads::Cp932},
        {"rarer kanji, second bytes letters", cp932(QStringLiteral("檸檬")), Reads::Cp932},
        {"full-width forms", cp932(QStringLiteral("ＴＯＫＹＯ　２０２０")), Reads::Cp932},
        {"wave dash and ASCII", cp932(QStringLiteral("L'Arc～en～Ciel")), Reads::Cp932},
        // The NEC and IBM rows.
        {"NEC circled numbers", cp932(QStringLiteral("①②③")), Reads::Cp932},
        {"NEC unit and company signs", cp932(QStringLiteral("㈱ミュージック ㌔")), Reads::Cp932},
        {"IBM small roman numerals", cp932(QStringLiteral("ⅰⅱⅲ")), Reads::Cp932},
        {"IBM kanji in a name", cp932(QStringLiteral("髙橋優")), Reads::Cp932},
        {"IBM kanji after kanji", cp932(QStringLiteral("山﨑まさよし")), Reads::Cp932},
        {"IBM kanji first", cp932(QStringLiteral("德永英明")), Reads::Cp932},
        {"IBM kanji with a backslash byte", cp932(QStringLiteral("纊")), Reads::Cp932},
        // Half-width katakana: beside a double-byte character they are kana;
        // alone they are the bytes of Latin-1 capitals.
        {"half-width katakana with kanji", cp932(QStringLiteral("ﾃﾞｼﾞﾀﾙ音楽")), Reads::Cp932},
        {"half-width katakana alone", cp932(QStringLiteral("ｱﾆﾒｿﾝｸﾞ")), Reads::Latin1},
        // French, German, Spanish, Scandinavian: accented letters that code
        // page 932 would take as kanji, half-width kana, its user-defined area
        // or nothing at all.
        {"French ç", latin1(QStringLiteral("Françoise Hardy")), Reads::Latin1},
        {"French è", latin1(QStringLiteral("Mylène Farmer")), Reads::Latin1},
        {"French é", latin1(QStringLiteral("Amélie")), Reads::Latin1},
        {"French è, é", latin1(QStringLiteral("Hélène Ségara")), Reads::Latin1},
        {"French é, l", latin1(QStringLiteral("Céline Dion")), Reads::Latin1},
        {"French ë", latin1(QStringLiteral("Noël")), Reads::Latin1},
        {"French É", latin1(QStringLiteral("Édith Piaf")), Reads::Latin1},
        {"French é at the end", latin1(QStringLiteral("Café")), Reads::Latin1},
        {"French é, à", latin1(QStringLiteral("déjà vu")), Reads::Latin1},
        {"German ä", latin1(QStringLiteral("Mädchen")), Reads::Latin1},
        {"German Ä", latin1(QStringLiteral("Die Ärzte")), Reads::Latin1},
        {"German ö", latin1(QStringLiteral("Herbert Grönemeyer")), Reads::Latin1},
        {"German ü", latin1(QStringLiteral("Müller")), Reads::Latin1},
        {"German ß", latin1(QStringLiteral("Straße")), Reads::Latin1},
        {"Spanish ú", latin1(QStringLiteral("Jesús")), Reads::Latin1},
        {"Spanish ó", latin1(QStringLiteral("Canción del mariachi")), Reads::Latin1},
        {"Spanish á, ñ", latin1(QStringLiteral("Ibáñez")), Reads::Latin1},
        {"Spanish é and a space", latin1(QStringLiteral("José González")), Reads::Latin1},
        {"Icelandic ö", latin1(QStringLiteral("Björk")), Reads::Latin1},
        {"Icelandic ó", latin1(QStringLiteral("Sigur Rós")), Reads::Latin1},
        {"Norwegian ø", latin1(QStringLiteral("Røyksopp")), Reads::Latin1},
        {"Danish æ", latin1(QStringLiteral("Kærlighed")), Reads::Latin1},
        {"Danish å, æ", latin1(QStringLiteral("Blåbær")), Reads::Latin1},
        {"Swedish å", latin1(QStringLiteral("Skålsång")), Reads::Latin1},
        {"Danish å in a band name", latin1(QStringLiteral("Måneskin - Zitti e buoni")),
         Reads::Latin1},
        {"an accent before an underscore", latin1(QStringLiteral("été_2003")), Reads::Latin1},
        // Windows-1252 in a frame marked Latin-1.
        {"Windows-1252 apostrophe", QByteArray("Don\x92t Stop"), Reads::Latin1},
        {"Windows-1252 œ", QByteArray("C\x9Cur de pirate"), Reads::Latin1},
        {"Windows-1252 quotes", QByteArray("\x93Hello\x94 world"), Reads::Latin1},
        // Neither code page 932 nor anything else.
        {"EUC-JP", QByteArray("\xC6\xFC\xCB\xDC\xB8\xEC"), Reads::Latin1},
        {"code page 932 cut off", cp932(QStringLiteral("日本語")).chopped(1), Reads::Latin1},
        {"user-defined area", QByteArray("\xF0\x40\xF0\x41"), Reads::Latin1},
        {"unassigned code", QByteArray("\xEB\x40\x82\xA0"), Reads::Latin1},
        {"bytes no code page has", QByteArray("\x80\xFD\xFE\xFF"), Reads::Latin1},
        {"lead byte and a space", QByteArray("\x93 \x96"), Reads::Latin1},
        // ASCII and UTF-8 never.
        {"ASCII", QByteArray("Tone 440"), Reads::Latin1},
        {"UTF-8", QStringLiteral("日本語のタイトル").toUtf8(), Reads::Latin1},
        {"UTF-8 of Latin-1 letters", QStringLiteral("Mädchen").toUtf8(), Reads::Latin1},
    };
    for (const TagCase &c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_FALSE(c.bytes.isEmpty());
        EXPECT_EQ(readsAsCp932(c.bytes), c.reads == Reads::Cp932);
        const QString expected =
            c.reads == Reads::Cp932 ? fromCp932(c.bytes) : QString::fromLatin1(c.bytes);
        EXPECT_EQ(fromTagBytes(c.bytes), expected);
    }
    // The Latin-1 words read as themselves.
    EXPECT_EQ(fromTagBytes(latin1(QStringLiteral("Françoise Hardy"))),
              QStringLiteral("Françoise Hardy"));
    EXPECT_EQ(fromTagBytes(cp932(QStringLiteral("日本語のタイトル"))),
              QStringLiteral("日本語のタイトル"));
}

TEST(LegacyText, ShownPathDecodesTheCp932PartsOnly)
{
    const QString japaneseName = fromFileSystemName(cp932(QStringLiteral("日本語.mp3")));
    const QString latinName = fromFileSystemName(latin1(QStringLiteral("Mädchen.mp3")));
    const struct
    {
        const char *label;
        QString path, shown;
    } cases[] = {
        {"code page 932 name", QStringLiteral("/music/") + japaneseName,
         QStringLiteral("/music/日本語.mp3")},
        {"UTF-8 folders, code page 932 folder and name",
         QStringLiteral("/home/ユーザー/音楽/") +
             fromFileSystemName(cp932(QStringLiteral("宇多田ヒカル"))) + u'/' +
             fromFileSystemName(cp932(QStringLiteral("01 光.mp3"))),
         QStringLiteral("/home/ユーザー/音楽/宇多田ヒカル/01 光.mp3")},
        // 表 and ソ end in the byte of the backslash.
        {"second byte 0x5C", fromFileSystemName(cp932(QStringLiteral("表ソ.mp3"))),
         QStringLiteral("表ソ.mp3")},
        {"relative, trailing slash", japaneseName + u'/', QStringLiteral("日本語.mp3/")},
        // Everything else as it is: its bytes are kept, and so is how they show.
        {"Latin-1 name", QStringLiteral("/music/") + latinName,
         QStringLiteral("/music/") + latinName},
        {"neither", fromFileSystemName(QByteArray("/m/\xF0\x40.mp3")),
         fromFileSystemName(QByteArray("/m/\xF0\x40.mp3"))},
        {"UTF-8", QStringLiteral("/音楽/日本語.mp3"), QStringLiteral("/音楽/日本語.mp3")},
        {"ASCII", QStringLiteral("/music/a.mp3"), QStringLiteral("/music/a.mp3")},
        {"empty", QString(), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(shownPath(c.path), c.shown);
    }
}

} // namespace

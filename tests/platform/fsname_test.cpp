/*
 * Checks the mapping between file name bytes and QString text in both directions. Bytes must
 * survive the round trip whether or not they are UTF-8, valid UTF-8 must read as ordinary text,
 * and invalid input must show up as code units from U+DC80 to U+DCFF.
 */
#include "platform/fsname.h"

#include <algorithm>
#include <gtest/gtest.h>

TEST(FsName, RoundTripsAnyBytes)
{
    const QByteArray cases[] = {
        "",
        "/music/a.mp3",
        "/music/\xe6\x97\xa5\xe6\x9c\xac.mp3", // valid UTF-8
        "/music/\x82\xa0.mp3",                 // Shift_JIS, not UTF-8
        "\xff\xfe\x80",                        // never valid
        "\xc0\xaf",                            // overlong '/'
        "\xed\xb2\x80",                        // an encoded surrogate
        "\xf0\x9f\x8e\xb5 note",               // outside the BMP
        "\xe6\x97",                            // cut-off sequence at the end
    };
    for (const QByteArray &bytes : cases) {
        const QString text = fromFileSystemName(bytes);
        EXPECT_EQ(toFileSystemName(text), bytes) << bytes.toHex().constData();
    }
}

TEST(FsName, DecodesValidUtf8AsText)
{
    EXPECT_EQ(fromFileSystemName("/m/\xe6\x97\xa5.mp3"), QString::fromUtf8("/m/日.mp3"));
    EXPECT_EQ(fromFileSystemName("\xf0\x9f\x8e\xb5"), QString::fromUtf8("\xf0\x9f\x8e\xb5"));
}

TEST(FsName, LoneSurrogateWithoutByteFormBecomesQuestionMark)
{
    // U+D800 lies outside U+DC80 to U+DCFF, so it stands for no byte, and alone it has no UTF-8
    // form. The letter after it must still come through.
    const QString text = QString(QChar(char16_t(0xD800))) + QStringLiteral("a");
    EXPECT_EQ(toFileSystemName(text), QByteArray("?a"));
}

TEST(FsName, ValidUtf8IsExactlyWhatDecodesWithoutAnEscape)
{
    const struct
    {
        QByteArray bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"/music/a.mp3", true},
        {"/music/\xe6\x97\xa5\xe6\x9c\xac.mp3", true},
        {"\xf0\x9f\x8e\xb5", true},
        {"\xef\xbf\xbf", true}, // a noncharacter is still UTF-8
        {"/music/\x82\xa0.mp3", false},
        {"\xc3\xbd\x82", false},
        {"\xc0\xaf", false},
        {"\xed\xb2\x80", false},
        {"\xf4\x90\x80\x80", false}, // above U+10FFFF
        {"\xe6\x97", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << c.bytes.toHex().constData();
        const QString text = fromFileSystemName(c.bytes);
        // Looks at single code units, so a row outside the BMP needs a low surrogate outside this
        // range. The bytes f0 9f 8e b5 decode to D83C DFB5, which fits.
        const bool escaped = std::any_of(text.begin(), text.end(), [](QChar ch) {
            return ch.unicode() >= 0xDC80 && ch.unicode() <= 0xDCFF;
        });
        EXPECT_EQ(escaped, !c.valid) << c.bytes.toHex().constData();
    }
}

#include "platform/cp932.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <random>

namespace {

QByteArray bytes(std::initializer_list<unsigned char> list)
{
    QByteArray out;
    for (unsigned char c : list)
        out.append(char(c));
    return out;
}

QString units(std::initializer_list<char16_t> list)
{
    QString out;
    for (char16_t u : list)
        out.append(QChar(u));
    return out;
}

struct EncodeCase
{
    const char *label;
    QString text;
    QByteArray cp932;
};

TEST(Cp932, EncodesAndDecodesEveryCharacterKind)
{
    const EncodeCase cases[] = {
        {"ascii path", QStringLiteral("/music/a b.mp3"), QByteArrayLiteral("/music/a b.mp3")},
        // CP932 keeps the backslash and the tilde; Shift_JIS would not.
        {"backslash and tilde", QStringLiteral("C:\\x~y"), QByteArrayLiteral("C:\\x~y")},
        {"hiragana and kanji", QStringLiteral("曲あ"), bytes({0x8B, 0xC8, 0x82, 0xA0})},
        {"halfwidth katakana", QStringLiteral("ｱｲ"), bytes({0xB1, 0xB2})},
        {"fullwidth tilde", QString(QChar(0xFF5E)), bytes({0x81, 0x60})},
        {"NEC circled digit", QStringLiteral("①"), bytes({0x87, 0x40})},
        {"empty", QString(), QByteArray()},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(toCp932(c.text), c.cp932) << c.label;
        EXPECT_EQ(fromCp932(c.cp932), c.text) << c.label;
    }
}

TEST(Cp932, CharacterWithoutCp932FormBecomesOneQuestionMark)
{
    const struct
    {
        const char *label;
        QString text;
        QByteArray cp932;
    } cases[] = {
        {"hangul", QStringLiteral("a\uD55Cb"), QByteArrayLiteral("a?b")},
        {"latin with accent", QStringLiteral("caf\u00E9"), QByteArrayLiteral("caf?")},
        {"pair outside the BMP", QStringLiteral("x\U0001F3B5y"), QByteArrayLiteral("x?y")},
        {"lone low surrogate", units({u'a', 0xDC81, u'b'}), QByteArrayLiteral("a?b")},
        {"lone high surrogate inside", units({u'a', 0xD800, u'b'}), QByteArrayLiteral("a?b")},
        {"high surrogate at the end", units({u'a', u'b', 0xD800}), QByteArrayLiteral("ab?")},
        {"several in a row", QStringLiteral("\u00E9\u00E9\u00E9"), QByteArrayLiteral("???")},
        // Characters the converter would write with a look-alike's code, so
        // that they would not read back as themselves.
        {"yen sign, not the backslash", QStringLiteral("a\u00A5b"), QByteArrayLiteral("a?b")},
        {"overline, not the tilde", QStringLiteral("a\u203Eb"), QByteArrayLiteral("a?b")},
        {"wave dash, not the fullwidth tilde", QStringLiteral("\u301C\uFF5E"),
         QByteArrayLiteral("?\x81\x60")},
        {"other borrowed codes", QStringLiteral("\u00A2\u00A3\u00AC\u2014\u2016\u2212"),
         QByteArrayLiteral("??????")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(toCp932(c.text), c.cp932) << c.label;
}

TEST(Cp932, InvalidBytesBecomeReplacementAndDecodingGoesOn)
{
    const QChar r(0xFFFD);
    const struct
    {
        const char *label;
        QByteArray cp932;
        QString text;
    } cases[] = {
        {"undefined single bytes", bytes({'a', 0x80, 0xA0, 0xFD, 0xFF, 'b'}),
         QStringLiteral("a") + r + r + r + r + QStringLiteral("b")},
        // The CR after a lead byte must survive: it ends a playlist line.
        {"lead byte before CR", bytes({0x81, 0x0D, 'x'}), QString(r) + QStringLiteral("\rx")},
        {"lead byte cut off at the end", bytes({'a', 0x82}), QStringLiteral("a") + r},
        {"NUL kept", bytes({'a', 0x00, 'b'}),
         QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b")},
        {"UTF-8 byte-order mark", bytes({0xEF, 0xBB, 0xBF, 'p'}),
         QString(r) + QStringLiteral("\uFF7B\uFF7Fp")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(fromCp932(c.cp932), c.text) << c.label;
}

TEST(Cp932, RandomBytesNeverGrowBeyondOneUnitPerByte)
{
    std::mt19937 rng(932);
    for (int round = 0; round < 50; ++round) {
        QByteArray data(1 + int(rng() % 5000), Qt::Uninitialized);
        for (char &ch : data)
            ch = char(rng());
        const QString text = fromCp932(data);
        EXPECT_LE(text.size(), data.size());
        EXPECT_FALSE(text.isEmpty());
        // Whatever came in, going back out is defined too.
        EXPECT_LE(toCp932(text).size(), 2 * text.size());
    }
}

} // namespace

namespace {

// QString's units as they lie in memory.
const char *const kUtf16 = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? "UTF-16LE" : "UTF-16BE";

// The system converter on a whole input in one call; empty when it stops.
QByteArray iconvAll(const char *to, const char *from, const QByteArray &in)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    QByteArray out(in.size() * 4 + 16, Qt::Uninitialized);
    char *inPtr = const_cast<char *>(in.constData());
    size_t inLeft = size_t(in.size());
    char *outPtr = out.data();
    size_t outLeft = size_t(out.size());
    const size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (r == size_t(-1))
        return {};
    out.truncate(outPtr - out.constData());
    return out;
}

} // namespace

// The converter's tables are built from glibc's one character at a time;
// whole texts through glibc directly must give the same.
TEST(Cp932, AgreesWithTheSystemConverterOnEveryCharacter)
{
    QString held; // every character with a code of its own
    for (char32_t u = 0; u < 0x10000; ++u) {
        const QString c{QChar(char16_t(u))};
        if (toCp932Exact(c))
            held += c;
    }
    ASSERT_GT(held.size(), 7000);
    const QByteArray utf16(reinterpret_cast<const char *>(held.constData()), held.size() * 2);
    const QByteArray bytes = toCp932(held);
    EXPECT_EQ(iconvAll("CP932", kUtf16, utf16), bytes);
    EXPECT_EQ(fromCp932(bytes), held);

    // Every two-byte code glibc reads, including the NEC and IBM duplicates
    // that are never written.
    QByteArray codes;
    for (int lead = 0x81; lead <= 0xFC; ++lead)
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            QByteArray code;
            code.append(char(lead)).append(char(trail));
            if (!iconvAll(kUtf16, "CP932", code).isEmpty())
                codes += code;
        }
    const QByteArray text = iconvAll(kUtf16, "CP932", codes);
    ASSERT_FALSE(text.isEmpty());
    EXPECT_EQ(fromCp932(codes),
              QString(reinterpret_cast<const QChar *>(text.constData()), text.size() / 2));
}

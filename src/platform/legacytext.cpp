#include "legacytext.h"

#include "cp932.h"
#include "fsname.h"

#include <algorithm>

namespace {

constexpr char16_t kEscapeFirst = 0xDC80; // fromFileSystemName's escapes of bytes 0x80-0xFF
constexpr char16_t kEscapeLast = 0xDCFF;

bool isSmallAsciiLetter(unsigned char b)
{
    return b >= 'a' && b <= 'z';
}

bool isSmallLetter(unsigned char b)
{
    return isSmallAsciiLetter(b) || (b >= 0xDF && b != 0xF7);
}

bool isLetter(unsigned char b)
{
    return isSmallLetter(b) || (b >= 'A' && b <= 'Z') || (b >= 0xC0 && b != 0xD7);
}

// Whether a double-byte character could be two bytes of a European word,
// read as Latin-1 or Windows-1252: an accented small letter before a small
// letter (or the underscore of a file name), the apostrophe before any
// letter, Š Œ Ž š œ ž before a small ASCII letter.
bool couldBeOfALatinWord(unsigned char lead, unsigned char trail)
{
    if (lead >= 0xE0 && lead <= 0xFC)
        return isSmallLetter(trail) || trail == '_';
    switch (lead) {
    case 0x92: // ’
        return isLetter(trail);
    case 0x8A: // Š
    case 0x8C: // Œ
    case 0x8E: // Ž
    case 0x9A: // š
    case 0x9C: // œ
    case 0x9E: // ž
        return isSmallAsciiLetter(trail);
    default:
        return false;
    }
}

bool isHalfWidthKatakana(unsigned char b)
{
    return b >= 0xA1 && b <= 0xDF;
}

} // namespace

bool readsAsCp932(QByteArrayView bytes)
{
    if (isValidUtf8(bytes))
        return false;
    // Cleanly: no byte that fromCp932 had to replace, nothing user-defined.
    const QString text = fromCp932(bytes);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == 0xFFFD || (u >= 0xE000 && u <= 0xF8FF))
            return false;
    }
    // Every byte from 0x80 up is now either a half-width katakana or the first
    // of a whole double-byte character.
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        if (p[i] < 0x80 || isHalfWidthKatakana(p[i])) {
            ++i;
            continue;
        }
        if (i + 1 >= n)
            return false;
        if (!couldBeOfALatinWord(p[i], p[i + 1]))
            return true;
        i += 2;
    }
    return false;
}

QString fromTagBytes(QByteArrayView bytes)
{
    if (readsAsCp932(bytes))
        return fromCp932(bytes);
    return QString::fromLatin1(bytes.data(), bytes.size());
}

QString shownPath(const QString &path)
{
    const auto isEscape = [](QChar c) { return c >= kEscapeFirst && c <= kEscapeLast; };
    // Most names are UTF-8 throughout: nothing to look at.
    if (std::none_of(path.cbegin(), path.cend(), isEscape))
        return path;
    QString shown;
    shown.reserve(path.size());
    qsizetype from = 0;
    while (from <= path.size()) {
        qsizetype to = path.indexOf(u'/', from);
        if (to < 0)
            to = path.size();
        const QStringView part = QStringView(path).sliced(from, to - from);
        if (std::any_of(part.cbegin(), part.cend(), isEscape)) {
            const QByteArray bytes = toFileSystemName(part.toString());
            shown += readsAsCp932(bytes) ? fromCp932(bytes) : part.toString();
        } else {
            shown += part;
        }
        if (to < path.size())
            shown += u'/';
        from = to + 1;
    }
    return shown;
}

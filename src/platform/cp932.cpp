#include "cp932.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <memory>
#include <optional>
#include <QtEndian>
#include <stdexcept>

namespace {

// UTF-16 in the machine's own byte order, without a byte-order mark, so that
// a QString's buffer can be handed to iconv as it stands.
constexpr const char *kUtf16 = (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) ? "UTF-16LE" : "UTF-16BE";
constexpr const char *kCp932 = "CP932";

struct IconvCloser
{
    void operator()(void *cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};
using IconvHandle = std::unique_ptr<void, IconvCloser>;

IconvHandle openConverter(const char *to, const char *from)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("no CP932 converter on this system");
    return IconvHandle(cd);
}

// glibc's converter gives these characters, which CP932 has no code for, the
// codes of look-alikes (U+00A5 YEN SIGN gets the backslash's, U+301C WAVE DASH
// that of U+FF5E): read back, the file would hold a different character, and
// a saved path would quietly name another file. Like every other character
// without a code they become "?".
bool borrowsCode(QChar c)
{
    switch (c.unicode()) {
    case 0x00A2: // cent sign (U+FFE0's code)
    case 0x00A3: // pound sign (U+FFE1's)
    case 0x00A5: // yen sign (the backslash's)
    case 0x00AC: // not sign (U+FFE2's)
    case 0x2014: // em dash (U+2015's)
    case 0x2016: // double vertical line (U+2225's)
    case 0x203E: // overline (the tilde's)
    case 0x2212: // minus sign (U+FF0D's)
    case 0x301C: // wave dash (U+FF5E's)
        return true;
    default:
        return false;
    }
}

// The one loop behind both encoders. With exact set it gives up at the
// first character that would not read back as itself and returns nothing.
std::optional<QByteArray> encode(QStringView text, bool exact)
{
    QString substituted;
    if (std::any_of(text.begin(), text.end(), borrowsCode)) {
        if (exact)
            return std::nullopt;
        substituted = text.toString();
        for (QChar &c : substituted)
            if (borrowsCode(c))
                c = QLatin1Char('?');
        text = substituted;
    }
    IconvHandle cd = openConverter(kCp932, kUtf16);
    // Every UTF-16 unit becomes at most two bytes; a pair becomes one "?".
    QByteArray out(text.size() * 2 + 16, Qt::Uninitialized);
    auto *in = reinterpret_cast<char *>(const_cast<char16_t *>(text.utf16()));
    size_t inLeft = size_t(text.size()) * 2;
    char *outPtr = out.data();
    size_t outLeft = size_t(out.size());

    while (inLeft > 0) {
        const size_t r = iconv(static_cast<iconv_t>(cd.get()), &in, &inLeft, &outPtr, &outLeft);
        if (r != size_t(-1))
            break;
        if (errno == E2BIG) {
            const qsizetype used = outPtr - out.data();
            out.resize(out.size() * 2);
            outPtr = out.data() + used;
            outLeft = size_t(out.size() - used);
            continue;
        }
        // EILSEQ (no CP932 form, or a lone surrogate) or EINVAL (a high
        // surrogate cut off at the end): one "?" for the whole character.
        if (exact)
            return std::nullopt;
        if (outLeft == 0) {
            const qsizetype used = outPtr - out.data();
            out.resize(out.size() + 16);
            outPtr = out.data() + used;
            outLeft = size_t(out.size() - used);
        }
        *outPtr++ = '?';
        --outLeft;
        const auto *unit = reinterpret_cast<const char16_t *>(in);
        size_t skip = 2;
        if (inLeft >= 4 && QChar::isHighSurrogate(unit[0]) && QChar::isLowSurrogate(unit[1]))
            skip = 4;
        in += skip;
        inLeft -= skip;
    }
    out.resize(outPtr - out.data());
    return out;
}

} // namespace

QByteArray toCp932(QStringView text)
{
    return *encode(text, false);
}

std::optional<QByteArray> toCp932Exact(QStringView text)
{
    return encode(text, true);
}

QString fromCp932(QByteArrayView bytes)
{
    IconvHandle cd = openConverter(kUtf16, kCp932);
    // Every CP932 character, one byte or two, is one UTF-16 unit, and so is
    // each replacement: the output never holds more units than the input bytes.
    QString out(bytes.size(), Qt::Uninitialized);
    auto *in = const_cast<char *>(bytes.data());
    size_t inLeft = size_t(bytes.size());
    auto *outBegin = reinterpret_cast<char *>(out.data());
    char *outPtr = outBegin;
    size_t outLeft = size_t(out.size()) * 2;

    while (inLeft > 0) {
        const size_t r = iconv(static_cast<iconv_t>(cd.get()), &in, &inLeft, &outPtr, &outLeft);
        if (r != size_t(-1))
            break;
        if (errno == E2BIG) {
            // Not expected (see above); grow rather than trust the estimate.
            const qsizetype used = outPtr - outBegin;
            out.resize(out.size() * 2 + 16);
            outBegin = reinterpret_cast<char *>(out.data());
            outPtr = outBegin + used;
            outLeft = size_t(out.size()) * 2 - size_t(used);
            continue;
        }
        // EILSEQ: the byte at `in` starts no valid character; EINVAL: the
        // input ends inside a character. Replace one byte and go on.
        if (outLeft < 2) {
            const qsizetype used = outPtr - outBegin;
            out.resize(out.size() + 16);
            outBegin = reinterpret_cast<char *>(out.data());
            outPtr = outBegin + used;
            outLeft = size_t(out.size()) * 2 - size_t(used);
        }
        const char16_t replacement = 0xFFFD;
        memcpy(outPtr, &replacement, 2);
        outPtr += 2;
        outLeft -= 2;
        ++in;
        --inLeft;
    }
    out.resize((outPtr - outBegin) / 2);
    return out;
}

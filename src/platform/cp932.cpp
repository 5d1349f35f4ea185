#include "cp932.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iconv.h>
#include <memory>
#include <optional>
#include <QtEndian>
#include <stdexcept>
#include <vector>

namespace {

// UTF-16 in the machine's own byte order, without a byte-order mark, so that
// one code unit can be handed to iconv as it stands.
constexpr const char *kUtf16 = (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) ? "UTF-16LE" : "UTF-16BE";
constexpr const char *kCp932 = "CP932";

constexpr char16_t kNoChar = 0xFFFF; // CP932 has no code for U+FFFF
constexpr uint16_t kNoCode = 0xFFFF; // nor a code 0xFFFF
constexpr char16_t kReplacement = 0xFFFD;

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

// Converts one whole input with cd: the output bytes, or std::nullopt when
// iconv stops short of the end for any reason.
std::optional<std::array<char, 8>> convertWhole(const IconvHandle &cd, const char *bytes,
                                                size_t size, size_t &produced)
{
    std::array<char, 8> out{};
    auto *in = const_cast<char *>(bytes);
    size_t inLeft = size;
    char *outPtr = out.data();
    size_t outLeft = out.size();
    const auto handle = static_cast<iconv_t>(cd.get());
    const size_t r = iconv(handle, &in, &inLeft, &outPtr, &outLeft);
    iconv(handle, nullptr, nullptr, nullptr, nullptr);
    if (r == size_t(-1) || inLeft != 0)
        return std::nullopt;
    produced = out.size() - outLeft;
    return out;
}

// Code page 932 exactly as glibc's "CP932" converter has it, as tables. Asking
// the converter character by character costs far more than the conversion
// itself (iconv_open alone, each call), so the tables are built from it once,
// at first use, and never change afterwards.
struct Tables
{
    std::array<char16_t, 256> single{}; // the character of a one-byte code, or kNoChar
    std::array<bool, 256> lead{};       // the byte starts a two-byte code
    std::vector<char16_t> pair;         // lead << 8 | trail: the character, or kNoChar
    // A UTF-16 unit: the code that reads back as that same character (below
    // 0x100 a one-byte code), or kNoCode. glibc writes a few characters
    // (U+00A5 yen sign, U+301C wave dash, ...) with the code of a look-alike
    // (the backslash, U+FF5E): those codes read back as the look-alike, so
    // the characters have no code of their own here.
    std::vector<uint16_t> code;

    Tables() : pair(0x10000, kNoChar), code(0x10000, kNoCode)
    {
        single.fill(kNoChar);
        const IconvHandle toText = openConverter(kUtf16, kCp932);
        const IconvHandle toCp932 = openConverter(kCp932, kUtf16);
        auto unitOf = [](const std::array<char, 8> &out) {
            char16_t u;
            memcpy(&u, out.data(), 2);
            return u;
        };
        // How many codes stand for each character (NEC and IBM duplicates).
        std::vector<uint8_t> codes(0x10000, 0);
        for (int b = 0; b < 256; ++b) {
            const char byte = char(b);
            size_t produced = 0;
            if (const auto out = convertWhole(toText, &byte, 1, produced); out && produced == 2) {
                single[size_t(b)] = unitOf(*out);
                code[unitOf(*out)] = uint16_t(b);
                ++codes[unitOf(*out)];
                continue;
            }
            // A byte that needs a second one is incomplete by itself.
            auto *in = const_cast<char *>(&byte);
            size_t inLeft = 1;
            std::array<char, 8> sink{};
            char *outPtr = sink.data();
            size_t outLeft = sink.size();
            const auto handle = static_cast<iconv_t>(toText.get());
            if (iconv(handle, &in, &inLeft, &outPtr, &outLeft) == size_t(-1) && errno == EINVAL)
                lead[size_t(b)] = true;
            iconv(handle, nullptr, nullptr, nullptr, nullptr);
        }
        for (int l = 0; l < 256; ++l) {
            if (!lead[size_t(l)])
                continue;
            for (int t = 0; t < 256; ++t) {
                const char bytes[2] = {char(l), char(t)};
                size_t produced = 0;
                const auto out = convertWhole(toText, bytes, 2, produced);
                if (!out || produced != 2)
                    continue;
                const char16_t u = unitOf(*out);
                const uint16_t c = uint16_t(l << 8 | t);
                pair[c] = u;
                code[u] = c;
                ++codes[u];
            }
        }
        // Where several codes read as one character, glibc's own choice is
        // the one written (when it is one of them).
        for (size_t u = 0; u < codes.size(); ++u) {
            if (codes[u] < 2)
                continue;
            const char16_t unit = char16_t(u);
            size_t produced = 0;
            const auto out =
                convertWhole(toCp932, reinterpret_cast<const char *>(&unit), 2, produced);
            code[u] = kNoCode;
            if (!out)
                continue;
            const auto b0 = uint8_t((*out)[0]);
            const auto b1 = uint8_t((*out)[1]);
            const uint16_t c = produced == 1 ? b0 : uint16_t(b0 << 8 | b1);
            const char16_t back = produced == 1 ? single[b0] : pair[c];
            if (back == unit)
                code[u] = c;
        }
    }
};

const Tables &tables()
{
    static const Tables t;
    return t;
}

// The one loop behind both encoders. With exact set it gives up at the
// first character that would not read back as itself and returns nothing.
std::optional<QByteArray> encode(QStringView text, bool exact)
{
    const Tables &t = tables();
    // Every UTF-16 unit becomes at most two bytes; a pair becomes one "?".
    QByteArray out(text.size() * 2, Qt::Uninitialized);
    char *o = out.data();
    const char16_t *u = text.utf16();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const uint16_t c = t.code[u[i]];
        if (c == kNoCode) {
            // No code of its own, or a lone surrogate; CP932 has nothing
            // outside the BMP. One "?" for the whole character.
            if (exact)
                return std::nullopt;
            *o++ = '?';
            if (QChar::isHighSurrogate(u[i]) && i + 1 < n && QChar::isLowSurrogate(u[i + 1]))
                ++i;
        } else if (c < 0x100) {
            *o++ = char(c);
        } else {
            *o++ = char(c >> 8);
            *o++ = char(c & 0xFF);
        }
    }
    out.truncate(o - out.data());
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
    const Tables &t = tables();
    // Every CP932 character, one byte or two, is one UTF-16 unit, and so is
    // each replacement: the output never holds more units than the input bytes.
    QString out(bytes.size(), Qt::Uninitialized);
    auto *o = reinterpret_cast<char16_t *>(out.data());
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const unsigned char b = p[i];
        if (t.lead[b] && i + 1 < n) {
            const char16_t c = t.pair[size_t(b) << 8 | p[i + 1]];
            if (c != kNoChar) {
                *o++ = c;
                i += 2;
                continue;
            }
        }
        // A byte that starts no valid character (a lead byte without a
        // valid second byte among them) is replaced, and decoding goes on
        // with the next byte, so a CR after a lead byte stays a CR.
        const char16_t c = t.single[b];
        *o++ = c == kNoChar ? kReplacement : c;
        ++i;
    }
    out.truncate(o - reinterpret_cast<char16_t *>(out.data()));
    return out;
}

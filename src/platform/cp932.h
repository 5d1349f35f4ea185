#pragma once
// Text between the program's strings (UTF-16) and code page 932, the encoding
// of playlist files, exactly as glibc's "CP932" converter has it (which maps
// 0x5C and 0x7E to the backslash and the tilde; its "SHIFT_JIS" would not).
// The first call builds constant tables from that converter (a few
// milliseconds); after that no call touches iconv. All functions are pure and
// thread-safe.
#include <optional>
#include <QByteArray>
#include <QString>

// UTF-16 to CP932. A character that CP932 cannot hold, and a lone surrogate,
// becomes one "?" byte; so do the few that glibc would write with the code
// of a look-alike (U+00A5 as the backslash, U+301C as U+FF5E), since they
// would not read back as themselves. Throws std::runtime_error only when the
// system has no CP932 converter at all.
QByteArray toCp932(QStringView text);

// UTF-16 to CP932 when every character has a code of its own there, so that
// the bytes read back as exactly this text; std::nullopt as soon as one has
// not (toCp932 would write it as "?"). Throws as toCp932.
std::optional<QByteArray> toCp932Exact(QStringView text);

// CP932 to UTF-16. A byte that does not start a valid CP932 character becomes
// U+FFFD and decoding goes on with the next byte; a character cut off by the
// end of the input becomes U+FFFD too. NUL bytes are kept as U+0000. Throws
// std::runtime_error only when the system has no CP932 converter at all.
QString fromCp932(QByteArrayView bytes);

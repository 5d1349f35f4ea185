#pragma once
// File names between the program's texts (UTF-16) and the file system's bytes.
//
// The file system's bytes are UTF-8 by convention but may be anything. A byte
// that is not part of valid UTF-8 becomes the lone surrogate U+DC00 + byte on
// the way in and the same byte again on the way out, so every name that a
// folder listing returns survives the trip into a QString and back. Thread-safe.
#include <QByteArray>
#include <QString>

// Text to file-system bytes. A character that has no byte form (a lone
// surrogate outside U+DC80..U+DCFF) becomes "?".
QByteArray toFileSystemName(const QString &name);

// File-system bytes to text; never fails.
QString fromFileSystemName(QByteArrayView bytes);
inline QString fromFileSystemName(const QByteArray &bytes)
{
    return fromFileSystemName(QByteArrayView(bytes));
}
inline QString fromFileSystemName(const char *bytes)
{
    return fromFileSystemName(QByteArrayView(bytes));
}

// Whether bytes are valid UTF-8 throughout, as the standard defines it (no
// overlong forms, no surrogates, nothing above U+10FFFF): exactly the bytes
// that fromFileSystemName turns into text without a single escape.
bool isValidUtf8(QByteArrayView bytes);

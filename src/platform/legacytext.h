#pragma once
// Text whose bytes name no encoding: ID3v1 tags, ID3v2 frames marked
// ISO-8859-1, and file names that are not UTF-8. Music copied from Japanese
// Windows machines carries code page 932 there, European music Latin-1 (or
// Windows-1252). One rule tells the two apart, for tags and names alike.
// Pure functions; thread-safe (the code page's tables are built once, see
// cp932.h).
#include <QByteArrayView>
#include <QString>

// Whether bytes are read as code page 932. Yes when all of these hold:
//   1. they are not valid UTF-8 (so ASCII and UTF-8 never are);
//   2. they decode cleanly as code page 932: every byte belongs to a character
//      the code page assigns, none of its user-defined area (F040-F9FC) and
//      no double-byte character cut off at the end;
//   3. at least one double-byte character among them is none that a
//      European word makes. Read as code page 932, Latin-1 and Windows-1252
//      words give double-byte characters mostly where an accented small letter
//      (à to ü, E0-FC) comes before a small letter (a-z, ß, à to ÿ but ÷) or
//      "_"; where the apostrophe ’ (0x92) comes before any letter; and where
//      Š Œ Ž š œ ž come before a-z: "Mädchen", "Françoise", "Jesús",
//      "Don’t", "cœur". Japanese text nearly always has another: kana,
//      punctuation, most of the common kanji (their first byte is one of the
//      other bytes of 0x81-0x9F), and the rarer kanji wherever their second
//      byte is not such a letter.
// Half-width katakana alone (one byte each, A1-DF, the bytes of Latin-1's
// capitals À to ß) are therefore not enough; beside a double-byte character
// that counts they read as kana.
bool readsAsCp932(QByteArrayView bytes);

// Tag text without a declared encoding: code page 932 where readsAsCp932
// says so, else Latin-1.
QString fromTagBytes(QByteArrayView bytes);

// A path (as fromFileSystemName gives it) as it is shown to the user: each
// of its parts between slashes whose bytes are not UTF-8 but read as code
// page 932 (readsAsCp932) is decoded; every other part stays as it is, its
// undecodable bytes included. Only for showing: the path itself is what
// opens and saves the file.
QString shownPath(const QString &path);

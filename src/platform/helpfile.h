#pragma once
// The program's help file: UTF-8 text, first line "VEXA-HELP 1", then pages.
//
//   = <id> <title>      starts a page; ids are [a-z0-9-]+; page "contents"
//                       is the contents page and must exist
//   (blank line)        ends a paragraph
//   - text              a list item
//   | cell | cell |     a table row; a row whose cells are all dashes is a rule
//   ; text              a comment
//   other lines         paragraph text, joined with the lines around them
//
// Inside text, [[id|label]] links to page id. Everything else is plain text.
// Pure data; any thread.
#include <QList>
#include <QString>

struct HelpPage
{
    QString id;
    QString title;
    QString html; // the page body, ready for a QTextBrowser
};

struct HelpFile
{
    enum class Status
    {
        Ok,
        NotFound,   // no such file
        Unreadable, // not a regular file, or reading it failed
        BadFormat,  // too large, not UTF-8, or not in the format above
    };

    Status status = Status::NotFound;
    QString error;         // what was wrong with the format, for BadFormat
    QList<HelpPage> pages; // in file order

    // Page by id; nullptr when there is none.
    const HelpPage *page(const QString &id) const;

    // Reads and parses the file at path. Never blocks on anything but the
    // file's own reading: a FIFO or device is refused without opening it.
    static HelpFile load(const QString &path);
    // Parses help text already in memory.
    static HelpFile parse(const QByteArray &bytes);

    static constexpr qint64 kMaxBytes = 4 * 1024 * 1024;
};

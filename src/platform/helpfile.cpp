/*
 * Turns help text into a list of HTML pages, or into an error that names the offending line where
 * there is one. load checks and reads the file, then hands its bytes to parse, which feeds each
 * page's lines to a PageBuilder. The builder keeps one block open at a time and passes text
 * through inlineHtml for escaping and links. Links are checked against the page ids once all pages
 * are known, so a page may link to a later one.
 */
#include "platform/helpfile.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

namespace {

const QString kContentsId = QStringLiteral("contents");

// Escapes text and turns [[id|label]] into links. Returns false when a link
// is malformed, with the reason in error.
bool inlineHtml(const QString &text, QString &out, QString &error)
{
    // For "see [[intro|Start]]" open is 4 and close is 17, the body is "intro|Start", and the scan
    // resumes at 19. The text around links is escaped piece by piece, so the markup added here is
    // not escaped itself.
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype open = text.indexOf(QLatin1String("[["), pos);
        if (open < 0) {
            out += text.mid(pos).toHtmlEscaped();
            break;
        }
        out += text.mid(pos, open - pos).toHtmlEscaped();
        const qsizetype close = text.indexOf(QLatin1String("]]"), open + 2);
        if (close < 0) {
            error = QStringLiteral("unterminated link: %1").arg(text.mid(open));
            return false;
        }
        const QString body = text.mid(open + 2, close - open - 2);
        const qsizetype bar = body.indexOf(QLatin1Char('|'));
        // Refuses a missing bar or an empty id (bar <= 0) and an empty label. The first bar
        // separates, so a label may hold further ones.
        if (bar <= 0 || bar == body.size() - 1) {
            error = QStringLiteral("link without target or label: [[%1]]").arg(body);
            return false;
        }
        // The two-argument arg fills both places in one pass, so a "%2" typed in the id is not
        // taken for a placeholder.
        out += QStringLiteral("<a href=\"page:%1\">%2</a>")
                   .arg(body.left(bar).toHtmlEscaped(), body.mid(bar + 1).toHtmlEscaped());
        pos = close + 2;
    }
    return true;
}

// Splits a table row at its bars, leaving the bar inside a link alone.
QStringList splitCells(const QString &row)
{
    // "a|[[x|y]]|b" gives "a", "[[x|y]]" and "b". After an unclosed "[[" the rest of the row stays
    // in one cell, and inlineHtml then reports the link.
    QStringList cells;
    QString cell;
    bool inLink = false;
    for (qsizetype i = 0; i < row.size(); ++i) {
        if (row.mid(i, 2) == QLatin1String("[[")) {
            inLink = true;
        } else if (inLink && row.mid(i, 2) == QLatin1String("]]")) {
            inLink = false;
        } else if (!inLink && row.at(i) == QLatin1Char('|')) {
            cells.append(cell);
            cell.clear();
            continue;
        }
        cell += row.at(i);
    }
    cells.append(cell);
    return cells;
}

// Builds one page's HTML line by line. List and table rows are written as they come, while
// paragraph text is collected and converted when its block ends, so a link may run over a line
// break. endBlock must therefore run before page is taken.
struct PageBuilder
{
    enum class Block
    {
        None,
        Paragraph,
        List,
        Table
    };

    HelpPage page;
    Block block = Block::None;
    QString paragraph;

    bool endBlock(QString &error)
    {
        switch (block) {
        case Block::None:
            break;
        case Block::Paragraph: {
            QString html;
            if (!inlineHtml(paragraph, html, error))
                return false;
            page.html += QStringLiteral("<p>%1</p>\n").arg(html);
            paragraph.clear();
            break;
        }
        case Block::List:
            page.html += QStringLiteral("</ul>\n");
            break;
        case Block::Table:
            page.html += QStringLiteral("</table>\n");
            break;
        }
        block = Block::None;
        return true;
    }

    bool startBlock(Block b, QString &error)
    {
        // Consecutive lines of one kind share a block; a different kind closes the open one first,
        // even without a blank line between them.
        if (block == b)
            return true;
        if (!endBlock(error))
            return false;
        block = b;
        if (b == Block::List)
            page.html += QStringLiteral("<ul>\n");
        else if (b == Block::Table)
            page.html +=
                QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\">\n");
        return true;
    }

    bool line(const QString &text, QString &error)
    {
        if (text.trimmed().isEmpty())
            return endBlock(error);
        if (text.startsWith(QLatin1String("- "))) {
            QString html;
            if (!startBlock(Block::List, error) || !inlineHtml(text.mid(2).trimmed(), html, error))
                return false;
            page.html += QStringLiteral("<li>%1</li>\n").arg(html);
            return true;
        }
        if (text.startsWith(QLatin1Char('|'))) {
            if (!startBlock(Block::Table, error))
                return false;
            // Trimming first lets the closing bar be found despite trailing spaces: "| a | b | "
            // becomes " a | b ", thus two cells and no empty third.
            QString body = text.trimmed().mid(1);
            if (body.endsWith(QLatin1Char('|')))
                body.chop(1);
            const QStringList cells = splitCells(body);
            static const QRegularExpression rule(QStringLiteral("^\\s*-+\\s*$"));
            bool isRule = true;
            for (const QString &c : cells)
                isRule = isRule && rule.match(c).hasMatch();
            // A rule row adds no output, though it has already opened the table. splitCells
            // returns at least one cell, so isRule cannot hold for want of cells.
            if (isRule)
                return true;
            page.html += QStringLiteral("<tr>");
            for (const QString &c : cells) {
                QString html;
                if (!inlineHtml(c.trimmed(), html, error))
                    return false;
                page.html += QStringLiteral("<td>%1</td>").arg(html);
            }
            page.html += QStringLiteral("</tr>\n");
            return true;
        }
        if (!startBlock(Block::Paragraph, error))
            return false;
        if (!paragraph.isEmpty())
            paragraph += QLatin1Char(' ');
        paragraph += text.trimmed();
        return true;
    }
};

HelpFile formatError(int lineNo, const QString &what)
{
    HelpFile f;
    f.status = HelpFile::Status::BadFormat;
    f.error = lineNo > 0 ? QStringLiteral("line %1: %2").arg(lineNo).arg(what) : what;
    return f;
}

} // namespace

// The pointer leads into pages and holds only as long as that list is left unchanged.
const HelpPage *HelpFile::page(const QString &id) const
{
    for (const HelpPage &p : pages)
        if (p.id == id)
            return &p;
    return nullptr;
}

HelpFile HelpFile::parse(const QByteArray &bytes)
{
    if (bytes.size() > kMaxBytes)
        return formatError(0, QStringLiteral("file larger than %1 bytes").arg(kMaxBytes));
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    // The decoder does its work on conversion to QString, so hasError has to be asked after text
    // is built.
    if (decoder.hasError())
        return formatError(0, QStringLiteral("not UTF-8 text"));
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    // Without this, a file with Windows line ends would fail the first-line comparison on its
    // trailing "\r".
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const QStringList lines = text.split(QLatin1Char('\n'));

    if (lines.first() != QLatin1String("VEXA-HELP 1"))
        return formatError(1, QStringLiteral("not a Vexa help file"));

    // "= intro  Getting started" gives the id "intro" and the title "Getting started". A title is
    // required.
    static const QRegularExpression pageLine(QStringLiteral("^= ([a-z0-9-]+)\\s+(\\S.*)$"));
    HelpFile result;
    result.status = Status::Ok;
    PageBuilder current;
    bool inPage = false;
    QString error;
    auto finishPage = [&]() {
        if (!inPage)
            return true;
        if (!current.endBlock(error))
            return false;
        result.pages.append(current.page);
        return true;
    };

    for (int i = 1; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        const int lineNo = i + 1;
        // Tested before anything else, so a comment may precede the first page and does not end a
        // paragraph it stands in.
        if (line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1String("="))) {
            const QRegularExpressionMatch m = pageLine.match(line);
            if (!m.hasMatch())
                return formatError(lineNo, QStringLiteral("bad page line"));
            // The page is stored before the duplicate check below, so two neighbouring pages with
            // the same id are caught. A bad link in the paragraph ended here belongs to the text
            // above, hence lineNo - 1.
            if (!finishPage())
                return formatError(lineNo - 1, error);
            if (result.page(m.captured(1)))
                return formatError(lineNo,
                                   QStringLiteral("page %1 defined twice").arg(m.captured(1)));
            current = PageBuilder();
            current.page.id = m.captured(1);
            current.page.title = m.captured(2).trimmed();
            inPage = true;
            continue;
        }
        if (!inPage) {
            if (line.trimmed().isEmpty())
                continue;
            return formatError(lineNo, QStringLiteral("text before the first page"));
        }
        if (!current.line(line, error))
            return formatError(lineNo, error);
    }
    // No page line follows the last page, so it is stored here.
    if (!finishPage())
        return formatError(static_cast<int>(lines.size()), error);

    if (!result.page(kContentsId))
        return formatError(0, QStringLiteral("no contents page"));
    // Escaping turns typed quotes into &quot;, so this pattern matches links made by inlineHtml
    // and not page text that merely looks like one.
    static const QRegularExpression link(QStringLiteral("href=\"page:([^\"]*)\""));
    for (const HelpPage &p : std::as_const(result.pages)) {
        auto it = link.globalMatch(p.html);
        while (it.hasNext()) {
            const QString target = it.next().captured(1);
            if (!result.page(target))
                return formatError(
                    0, QStringLiteral("page %1 links to missing page %2").arg(p.id, target));
        }
    }
    return result;
}

HelpFile HelpFile::load(const QString &path)
{
    HelpFile failed;
    const QFileInfo info(path);
    if (!info.exists()) {
        failed.status = Status::NotFound;
        return failed;
    }
    failed.status = Status::Unreadable;
    // A FIFO or device would block the UI thread on open or read.
    if (!info.isFile())
        return failed;
    if (info.size() > kMaxBytes)
        return formatError(0, QStringLiteral("file larger than %1 bytes").arg(kMaxBytes));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failed;
    // Read one byte past the limit, so a file that grew since the check is
    // still refused rather than read without bound.
    const QByteArray bytes = file.read(kMaxBytes + 1);
    // A failed read can return few bytes or none, which parse would report as a format error
    // instead of an unreadable file.
    if (file.error() != QFileDevice::NoError)
        return failed;
    return parse(bytes);
}

#pragma once
// Feeds arbitrary bytes to the playlist reader, both from memory and as a
// file, and checks what it stores against a plain line split of the bytes
// (another player's file told by its bytes, its "#" and blank lines left
// out and its local file URIs decoded, relative entries joined to the
// playlist's folder and cleaned by a split of their own), then saves what
// was read and reads
// it back; saves the bytes taken as absolute paths, as text and as file
// names, and reads them back. Shared by the fuzz target and
// by the test that replays the inputs that once failed.
#include "lists/playlistfile.h"
#include "lists/tracklist.h"
#include "memfile.h"
#include "platform/cp932.h"
#include "platform/fileuri.h"
#include "platform/fsname.h"
#include "platform/runerror.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <QList>
#include <QStringDecoder>
#include <QStringList>
#include <string>
#include <vector>

namespace fuzzinput {

namespace detail {

// The file's lines as byte slices: CR and CR LF each end a line, and so
// does LF when lfEnds; the last line ends at the end of the file. CP932's
// second bytes are never CR or LF, and neither is any byte of a UTF-8
// sequence, so this split must agree with one made on the decoded text.
inline std::vector<QByteArrayView> splitLines(QByteArrayView bytes, bool lfEnds = true)
{
    // Searched with Qt's own routines: a byte-by-byte loop here would be
    // traced by the coverage instrumentation and cost more than the reader.
    std::vector<QByteArrayView> lines;
    const qsizetype n = bytes.size();
    lines.reserve(size_t(bytes.count('\r') + bytes.count('\n')) + 1);
    qsizetype cr = -1;
    qsizetype lf = -1;
    qsizetype start = 0;
    while (start < n) {
        if (cr < start && (cr = bytes.indexOf('\r', start)) < 0)
            cr = n;
        if (!lfEnds)
            lf = n;
        else if (lf < start && (lf = bytes.indexOf('\n', start)) < 0)
            lf = n;
        const qsizetype end = std::min(cr, lf);
        lines.push_back(bytes.sliced(start, end - start));
        start = end + 1;
        if (end == cr && start < n && bytes[start] == '\n')
            ++start;
    }
    return lines;
}

inline constexpr char kBom[] = "\xEF\xBB\xBF";

// A line that begins as a URI: a letter, then letters, digits, "+", "-" or
// ".", two or more in all, then ":/". These are ASCII bytes, which start no
// CP932 or UTF-8 sequence at the start of a line, and no other byte may come
// before the colon, so the bytes tell as the text does.
inline bool isUri(QByteArrayView line)
{
    const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    qsizetype i = 0;
    while (i < line.size() &&
           (isLetter(line[i]) || (i > 0 && ((line[i] >= '0' && line[i] <= '9') || line[i] == '+' ||
                                            line[i] == '-' || line[i] == '.'))))
        ++i;
    return i >= 2 && line.sliced(i).startsWith(":/");
}

// The entry lines of a file's bytes (after any mark), by the rules the
// reader states: another player's file (LF only, or a "#" or URI line
// among those ended at CR LF and CR) splits at LF too and drops its "#"
// and blank lines; every other file splits at CR LF and CR only.
inline std::vector<QByteArrayView> entryLines(QByteArrayView body, bool &other)
{
    const bool hasCr = body.contains('\r');
    std::vector<QByteArrayView> lines = splitLines(body, !hasCr);
    other = (!hasCr && body.contains('\n')) ||
            std::any_of(lines.begin(), lines.end(),
                        [](QByteArrayView l) { return l.startsWith('#') || isUri(l); });
    if (!other)
        return lines;
    if (hasCr)
        lines = splitLines(body, true);
    std::erase_if(lines, [](QByteArrayView l) {
        return l.startsWith('#') ||
               std::all_of(l.begin(), l.end(), [](char b) { return b == ' ' || b == '\t'; });
    });
    return lines;
}

// The folder the bytes are read in when decoded from memory: a part that is
// not UTF-8, and few enough parts that ".." lines reach the root.
inline const QByteArray kFolderBytes("/fuzz/d\xff");
inline QString folder()
{
    return fromFileSystemName(kFolderBytes);
}

// folder + "/" + line with empty and "." parts dropped and ".." taking the
// part before it (never above the root), by a split into parts: the same
// rule as the reader's, worked out another way. On bytes for UTF-8 files
// (their names keep their bytes), on text for code page 932.
template <class S> S joined(const S &folderPath, const S &line)
{
    std::vector<S> kept;
    for (const S &part : (folderPath + S("/") + line).split('/')) {
        if (part.isEmpty() || part == S("."))
            continue;
        if (part == S("..")) {
            if (!kept.empty())
                kept.pop_back();
            continue;
        }
        kept.push_back(part);
    }
    S out;
    for (const S &part : kept)
        out += S("/") + part;
    return out.isEmpty() ? S("/") : out;
}

// Inputs up to this size are also read as a file in full.
inline constexpr size_t kFullFileRead = 128;
// How many of the input's lines are saved as file names: the rule that one
// name decides the form of the whole file shows with a few, and each name
// is checked on its own.
inline constexpr size_t kFileNames = 64;

// Whether the file is to be read as UTF-8, decided apart from the reader's
// own test, by Qt's decoder.
inline bool expectUtf8(QByteArrayView bytes)
{
    if (bytes.startsWith(kBom))
        return true;
    if (std::none_of(bytes.begin(), bytes.end(), [](char b) { return (b & 0x80) != 0; }))
        return false;
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

// A line as Qt decodes UTF-8, keeping a byte-order mark at its start as the
// character it is (only the file's first bytes can be the mark).
inline QString qtUtf8(QByteArrayView line)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                       QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(line);
}

inline std::string describe(const char *what, qsizetype line)
{
    return std::string(what) + " (line " + std::to_string(line + 1) + ")";
}

// A track list, emptied again when the guard goes: a list always holds its
// 9999 entries, and making one per input would cost more than everything
// else the target does with a small file; emptying it at the end frees what
// the input put there, so that libFuzzer does not take the kept names for a
// leak and run the input again to look for one.
class ListGuard
{
public:
    ListGuard() = default;
    ~ListGuard() { list().clear(); }
    ListGuard(const ListGuard &) = delete;
    ListGuard &operator=(const ListGuard &) = delete;
    TrackList &list()
    {
        static TrackList shared;
        return shared;
    }
};

struct Outcome
{
    std::optional<playlistfile::Contents> contents;
    int error = 0; // RunError number when reading threw
};

template <class F> Outcome attempt(F read)
{
    Outcome o;
    try {
        o.contents = read();
    } catch (const RunError &e) {
        o.error = e.number();
    }
    return o;
}

} // namespace detail

// Returns an empty string when every check held, otherwise what went wrong.
// Memory errors are left to the sanitizers.
inline std::string readPlaylistBytes(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const bool utf8 = detail::expectUtf8(bytes);
    const bool marked = bytes.startsWith(detail::kBom);
    bool other = false;
    const std::vector<QByteArrayView> expected =
        detail::entryLines(marked ? bytes.sliced(3) : bytes, other);
    const qsizetype lineCount = qsizetype(expected.size());
    const qsizetype count = lineCount > 0 && expected.back().isEmpty() ? lineCount - 1 : lineCount;

    const QString folder = detail::folder();
    const detail::Outcome fromMemory =
        detail::attempt([&] { return playlistfile::decode(bytes, folder); });
    if (count > TrackList::kCapacity) {
        if (fromMemory.error != RunError::Subscript)
            return "a file of " + std::to_string(count) + " entries was not refused as too long";
    } else {
        if (!fromMemory.contents)
            return "decoding threw error " + std::to_string(fromMemory.error);
        const playlistfile::Contents &c = *fromMemory.contents;
        if (c.count != count)
            return "count " + std::to_string(c.count) + ", lines say " + std::to_string(count);
        const size_t stored = size_t(std::min<qsizetype>(lineCount, TrackList::kCapacity));
        if (c.lines.size() != stored)
            return "stored " + std::to_string(c.lines.size()) + " lines, expected " +
                   std::to_string(stored);
        for (size_t i = 0; i < stored; ++i) {
            const QByteArrayView line = expected[i];
            // A local file URI of another player's file names the file of
            // its decoded bytes.
            if (other && detail::isUri(line)) {
                const QByteArray uri =
                    utf8 ? line.toByteArray() : toFileSystemName(fromCp932(line));
                if (const auto local = localFileUriPath(uri)) {
                    if (toFileSystemName(c.lines[i]) != *local)
                        return detail::describe("file URI names another file", qsizetype(i));
                    continue;
                }
            }
            // An empty line and an absolute path are stored as they are.
            const bool relative = !line.isEmpty() && !line.startsWith('/');
            if (utf8) {
                // Every line names the file of exactly these bytes.
                const QByteArray want =
                    relative ? detail::joined(detail::kFolderBytes, line.toByteArray())
                             : line.toByteArray();
                if (toFileSystemName(c.lines[i]) != want)
                    return detail::describe("UTF-8 line does not keep its bytes", qsizetype(i));
                const QString text = detail::qtUtf8(line);
                if (!marked && c.lines[i] != (relative ? detail::joined(folder, text) : text))
                    return detail::describe("UTF-8 line differs from Qt's decoding", qsizetype(i));
                continue;
            }
            // CP932 keeps ASCII as it is; only other bytes need the converter.
            const bool ascii =
                std::all_of(line.begin(), line.end(), [](char b) { return (b & 0x80) == 0; });
            const QString text = ascii ? QString::fromLatin1(line) : fromCp932(line);
            if (c.lines[i] != (relative ? detail::joined(folder, text) : text))
                return detail::describe("line differs from its own bytes decoded", qsizetype(i));
        }
    }

    // The same bytes read as a file give the same result. Reading a file
    // adds nothing that depends on its text, so only small inputs are read
    // in full (a second decoding of a big one would cost more than all the
    // rest); a bigger one is refused unread when it is over the size limit.
    MemFile file(data, size);
    if (file.ok() && size <= detail::kFullFileRead) {
        // The file's relative entries are read in the file's own folder.
        const QString path = QString::fromUtf8(file.path());
        const detail::Outcome inFolder = detail::attempt([&] {
            return playlistfile::decode(bytes, path.left(path.lastIndexOf(u'/')),
                                        playlistfile::encodingOf(path), playlistfile::namesFile);
        });
        const detail::Outcome fromFile = detail::attempt([&] { return playlistfile::read(path); });
        if (fromFile.error != fromMemory.error || inFolder.error != fromMemory.error)
            return "reading the file threw " + std::to_string(fromFile.error) +
                   ", decoding the bytes " + std::to_string(fromMemory.error);
        if (fromFile.contents && (fromFile.contents->lines != inFolder.contents->lines ||
                                  fromFile.contents->count != inFolder.contents->count))
            return "reading the file and decoding its bytes differ";
    } else if (file.ok()) {
        const detail::Outcome refused = detail::attempt([&] {
            return playlistfile::read(QString::fromUtf8(file.path()), qsizetype(size) - 1);
        });
        if (refused.error != RunError::FileIo)
            return "a file over the size limit was not refused";
    }

    // Saving what was read and reading that again gives the same entries:
    // opening a playlist and saving it must not change a path. A CR inside
    // a name (from a URI's %0D) ends a line in every file; no format without
    // escapes can hold it.
    const auto holdsCr = [](const playlistfile::Contents &c) {
        return std::any_of(c.lines.begin(), c.lines.end(),
                           [](const QString &l) { return l.contains(u'\r'); });
    };
    if (fromMemory.contents && !holdsCr(*fromMemory.contents)) {
        const playlistfile::Contents &c = *fromMemory.contents;
        detail::ListGuard guard;
        TrackList &list = guard.list();
        for (int32_t i = 0; i < c.count; ++i)
            list.append(c.lines[size_t(i)]);
        const QByteArray saved = playlistfile::encode(list);
        // What was read is empty or absolute, and so reads back the same in
        // any folder.
        const detail::Outcome again =
            detail::attempt([&] { return playlistfile::decode(saved, QStringLiteral("/other")); });
        if (!again.contents)
            return "a saved playlist of " + std::to_string(c.count) + " entries does not open";
        if (again.contents->count != c.count)
            return "a saved playlist reopens with " + std::to_string(again.contents->count) +
                   " entries instead of " + std::to_string(c.count);
        for (int32_t i = 0; i < c.count; ++i)
            if (again.contents->lines[size_t(i)] != c.lines[size_t(i)])
                return detail::describe("entry changed by saving and reopening", i);
    }
    return {};
}

// Takes the bytes as UTF-16 text (lone surrogates and all, as a file name
// that is not UTF-8 becomes) after a "/", as the absolute paths the lists
// hold, saves it as the one entry of a playlist and reads that back. CR is left out: a path that
// holds one cannot survive a format without escapes; a lone LF stays in its entry. The entry must
// come back naming the
// same file (the same file-system bytes); from a code page 932 file it must come back as exactly
// the same text, and a UTF-8 file needs a reason. Returns an empty string when every check held.
inline std::string savePlaylistText(const uint8_t *data, size_t size)
{
    // A longer entry exercises nothing new.
    size = std::min<size_t>(size, 2048);
    QString text(qsizetype(size / 2) + 1, Qt::Uninitialized);
    auto *units = reinterpret_cast<char16_t *>(text.data());
    units[0] = u'/';
    qsizetype kept = 1;
    for (size_t i = 0; i + 1 < size; i += 2) {
        const char16_t u = char16_t(data[i] | (data[i + 1] << 8));
        if (u != u'\r')
            units[kept++] = u;
    }
    text.truncate(kept);
    detail::ListGuard guard;
    TrackList &list = guard.list();
    list.append(text);
    const QByteArray saved = playlistfile::encode(list);
    if (!saved.endsWith("\r\n\r\n"))
        return "a saved entry does not end with two line endings";

    const detail::Outcome again =
        detail::attempt([&] { return playlistfile::decode(saved, detail::folder()); });
    if (!again.contents || again.contents->count != 1)
        return "a saved entry does not reopen as one entry";
    const QString back = again.contents->lines[0];
    if (toFileSystemName(back) != toFileSystemName(text))
        return "a saved entry reopens naming another file";
    if (!saved.startsWith(detail::kBom)) {
        if (back != text)
            return "an entry saved in code page 932 reopens as other text";
        return {};
    }
    // UTF-8 only when code page 932 cannot hold the text, or its bytes
    // would be read as UTF-8.
    const std::optional<QByteArray> cp932 = toCp932Exact(text);
    if (cp932 && !detail::expectUtf8(*cp932 + "\r\n\r\n"))
        return "an entry that code page 932 holds was saved in UTF-8";
    return {};
}

// Takes the bytes as file-system names, one a line (the first few lines),
// each after a "/", saves them and reads them back: every name must come
// back as the same bytes, whatever they are.
inline std::string saveFileNames(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    // ASCII, and UTF-8 without the mark, read as exactly these names, and
    // saving what was read is checked already.
    if (!bytes.startsWith(detail::kBom) &&
        (std::none_of(bytes.begin(), bytes.end(), [](char b) { return (b & 0x80) != 0; }) ||
         detail::expectUtf8(bytes)))
        return {};
    std::vector<QByteArray> names;
    for (const QByteArrayView line : detail::splitLines(bytes)) {
        if (names.size() == detail::kFileNames)
            break;
        names.push_back("/" + line.toByteArray());
    }
    detail::ListGuard guard;
    TrackList &list = guard.list();
    for (const QByteArray &name : names)
        list.append(fromFileSystemName(name));
    const QByteArray saved = playlistfile::encode(list);
    const detail::Outcome again =
        detail::attempt([&] { return playlistfile::decode(saved, detail::folder()); });
    if (!again.contents || again.contents->count != list.count())
        return "saved names do not reopen as as many entries";
    for (size_t i = 0; i < names.size(); ++i)
        if (toFileSystemName(again.contents->lines[i]) != names[i])
            return detail::describe("a saved name reopens as other bytes", qsizetype(i));
    return {};
}

// All of the above: what the fuzz target runs on every input.
inline std::string checkPlaylistInput(const uint8_t *data, size_t size)
{
    std::string fault = readPlaylistBytes(data, size);
    if (fault.empty())
        fault = savePlaylistText(data, size);
    if (fault.empty())
        fault = saveFileNames(data, size);
    return fault;
}

} // namespace fuzzinput

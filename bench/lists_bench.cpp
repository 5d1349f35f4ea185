// Track-list figures beside their peers, measured in the same run:
//  - scan and sort of a tree of 10,000 MP3-named files in 200 folders,
//    beside `find DIR -type f -iname '*mp3' | LC_ALL=C sort`;
//  - QuickSortLong of 9999 random paths beside std::sort of the same QStrings;
//  - reading and writing a 9998-entry CP932 playlist, beside
//    `iconv -f CP932 -t UTF-8` of the same file.
// Each figure is the median of several runs after one warm-up run.
#include "benchtiming.h"
#include "lists/folderscan.h"
#include "lists/playlistfile.h"
#include "lists/tracklist.h"
#include "platform/folderlisting.h"
#include "platform/runerror.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Turns a path into one shell word for runCommand: encodeName gives the bytes the file system
// uses, and the single quotes keep a space from splitting the path.
std::string quoted(const QString &path)
{
    return "'" + QFile::encodeName(path).toStdString() + "'";
}

void touch(const QString &path)
{
    // O_CREAT without O_TRUNC makes an empty file or leaves an existing one as it is. The tree
    // needs only names, so nothing is written.
    const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_WRONLY, 0644);
    if (fd >= 0)
        ::close(fd);
}

// The ratio is ours / peer, so below 1 means faster than the peer: 12 ms beside 10 ms prints 1.20.
// The target is only printed, never compared with the ratio.
void row(const char *what, double ours, const char *peerName, double peer, const char *target)
{
    std::printf("%-34s vexa %9.3f ms   %-30s %9.3f ms   ratio %5.2f   (target %s)\n", what, ours,
                peerName, peer, ours / peer, target);
}

// Builds 2 to 4 numbered folders under /home/user and a numbered title, such as
// /home/user/Live42/曲7/3 remix.mp3. Nothing is created on disk, and a fixed seed repeats the same
// paths from run to run.
QString randomPath(std::mt19937 &rng)
{
    // Mixes ASCII, kanji, full-width and half-width katakana; in CP932 these take one or two bytes
    // a character, so the playlist exercises both lengths.
    static const QString pieces[] = {
        QStringLiteral("音楽"),   QStringLiteral("アルバム"), QStringLiteral("Live"),
        QStringLiteral("ベスト"), QStringLiteral("Disc"),     QStringLiteral("曲"),
        QStringLiteral("Artist"), QStringLiteral("ｼﾝｸﾞﾙ"),    QStringLiteral("remix")};
    QString p = QStringLiteral("/home/user");
    const int depth = 2 + int(rng() % 3);
    for (int d = 0; d < depth; ++d)
        p += u'/' + pieces[rng() % std::size(pieces)] + QString::number(rng() % 100);
    return p + u'/' + QString::number(rng() % 20) + u' ' + pieces[rng() % std::size(pieces)] +
           QStringLiteral(".mp3");
}

void benchScan(const QString &root)
{
    // 20 folders of 9 subfolders each: 200 folders, 50 files in each.
    int folders = 0;
    int files = 0;
    for (int a = 0; a < 20; ++a) {
        const QString top = root + QStringLiteral("/artist%1").arg(a);
        QDir().mkpath(top);
        // The artist folder itself also gets files, so each pass fills 1 + 9 folders, and 20
        // passes give 200 folders and 10,000 files.
        std::vector<QString> here{top};
        for (int b = 0; b < 9; ++b) {
            here.push_back(top + QStringLiteral("/album%1").arg(b));
            QDir().mkpath(here.back());
        }
        for (const QString &f : here) {
            ++folders;
            for (int t = 0; t < 50; ++t, ++files)
                touch(f + QStringLiteral("/%1 track.mp3").arg(t, 2, 10, QChar(u'0')));
        }
    }

    PosixFolderListing listing;
    int32_t found = 0;
    const double ours = medianMs(9, [&] {
        // A new queue for each run, so that a run neither adds to the tracks of the last one nor
        // sorts them again.
        TrackList queue;
        try {
            FolderScan(listing, queue).GetSubFolder(root);
        } catch (const RunError &) {
            // The queue is full: as in the open-folder command, sort what fits.
        }
        // The bounds are 1-based and inclusive: the whole list is 1 to count().
        QuickSortLong(queue, 1, queue.count());
        found = queue.count();
    });
    // LC_ALL=C makes sort compare plain bytes instead of the locale's collation rules.
    const std::string command = "find " + quoted(root) + " -type f -iname '*mp3' | LC_ALL=C sort";
    const double peer = medianMs(9, [&] { runCommand(command); });
    std::printf("tree: %d files in %d folders, %d found\n", files, folders, found);
    row("scan + sort", ours, "find | LC_ALL=C sort", peer, "<= 1.0");
}

void benchSort()
{
    std::mt19937 rng(9999);
    std::vector<QString> paths;
    for (int i = 0; i < 9999; ++i)
        paths.push_back(randomPath(rng));

    const double ours = medianMs(21, [&] {
        // Sorting works in place, so the list is refilled for each run, and that filling is part
        // of the figure. The peer likewise copies its vector inside the timing; otherwise later
        // runs would sort sorted input.
        TrackList list;
        for (const QString &p : paths)
            list.append(p);
        QuickSortLong(list, 1, list.count());
    });
    const double peer = medianMs(21, [&] {
        std::vector<QString> copy = paths;
        std::sort(copy.begin(), copy.end());
    });
    row("QuickSortLong 9999 paths", ours, "std::sort of the QStrings", peer,
        "none, for comparison");
}

void benchPlaylist(const QString &root)
{
    std::mt19937 rng(9998);
    TrackList list;
    for (int i = 0; i < 9998; ++i)
        list.append(randomPath(rng));
    const QString path = root + QStringLiteral("/bench.m3u");
    // The file has to exist before the timed read, the size query and iconv. The timed writes
    // below put the same list back, so iconv still converts the same entries.
    playlistfile::write(path, playlistfile::encode(list));
    const qint64 size = QFileInfo(path).size();

    int32_t count = 0;
    const double read = medianMs(21, [&] { count = playlistfile::read(path).count; });
    const double write =
        medianMs(21, [&] { playlistfile::write(path, playlistfile::encode(list)); });
    const std::string command = "iconv -f CP932 -t UTF-8 " + quoted(path);
    // Measured once and used as the peer of both the read and the write row.
    const double peer = medianMs(21, [&] { runCommand(command); });
    std::printf("playlist: %d entries, %lld bytes\n", count, static_cast<long long>(size));
    row("read 9998-entry playlist", read, "iconv -f CP932 -t UTF-8", peer, "<= 1.5");
    row("write 9998-entry playlist", write, "iconv -f CP932 -t UTF-8", peer, "<= 1.5");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Removes the folder and everything the benchmarks made in it when main returns.
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    // The tree gets a subfolder of its own, apart from the playlist that benchPlaylist writes
    // beside it.
    benchScan(dir.path() + QStringLiteral("/tree"));
    benchSort();
    benchPlaylist(dir.path());
    return 0;
}

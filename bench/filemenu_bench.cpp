// The open-folder command as the user meets it, beside a peer measured in the
// same run: the whole command (queue copy, scan, sort, the busy check) over a
// tree of 10,000 MP3-named files in 200 folders, beside
// `find DIR -type f -iname '*mp3' | LC_ALL=C sort`; and over a tree of 100,000
// files of which one in a hundred is a track (the scan cannot stop early on a
// full queue), how soon the busy cursor comes up and how long the command
// takes.
// Figures are medians of several runs after one warm-up run.
#include "benchtiming.h"
#include "lists/busyindicator.h"
#include "lists/playerhooks.h"
#include "lists/tracklist.h"
#include "lists/tracklistcommands.h"
#include "platform/commondialog.h"
#include "platform/folderbrowser.h"
#include "platform/folderlisting.h"
#include "platform/msgbox.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

class NoDialog : public CommonDialog
{
public:
    void ShowOpen() override {}
    void ShowSave() override {}
};

class NoMsgBox : public MsgBox
{
public:
    void show(const QString &) override {}
};

// Loads and plays nothing: the figure is the command's own work.
class IdlePlayer : public PlayerHooks
{
public:
    bool Mp3FileOpen(QString &) override { return true; }
    void Command1_Click(int16_t) override {}
};

class FixedBrowser : public FolderBrowser
{
public:
    explicit FixedBrowser(QString folder) : m_folder(std::move(folder)) {}
    QString chooseFolder(const QString &) override { return m_folder; }

private:
    QString m_folder;
};

// Notes when the busy state came up, from the start of the command.
class TimedBusy : public BusyIndicator
{
public:
    Clock::time_point start;
    double shownAfterMs = -1;
    void begin() override { shownAfterMs = msSince(start); }
    void end() override {}
};

// folders top folders of 9 subfolders each, filesPerFolder files in each, of
// which every mp3Every-th is named like a track and the others like pictures.
int makeTree(const QString &root, int folders, int filesPerFolder, int mp3Every)
{
    int files = 0;
    for (int a = 0; a < folders; ++a) {
        const QString top = root + QStringLiteral("/artist%1").arg(a);
        std::vector<QString> here{top};
        for (int b = 0; b < 9; ++b)
            here.push_back(top + QStringLiteral("/album%1").arg(b));
        for (const QString &f : here) {
            QDir().mkpath(f);
            for (int t = 0; t < filesPerFolder; ++t, ++files) {
                const QString ext =
                    t % mp3Every == 0 ? QStringLiteral("mp3") : QStringLiteral("jpg");
                const QByteArray name = QFile::encodeName(
                    f + QStringLiteral("/%1 曲.%2").arg(t, 3, 10, QChar(u'0')).arg(ext));
                const int fd = ::open(name.constData(), O_CREAT | O_WRONLY, 0644);
                if (fd >= 0)
                    ::close(fd);
            }
        }
    }
    return files;
}

struct Run
{
    double commandMs = 0;
    double busyAfterMs = -1;
    int32_t found = 0;
};

Run openFolder(const QString &root)
{
    TrackLists store;
    for (int32_t i = 1; i <= TrackList::kCapacity; ++i) // a full queue to copy and clear
        store.strQueue.append(QStringLiteral("/old/%1.mp3").arg(i));
    NoDialog dialog;
    NoMsgBox msgBox;
    IdlePlayer player;
    PosixFolderListing listing;
    FixedBrowser browser(root);
    TimedBusy busy;
    TrackListCommands commands(store, dialog, msgBox, player, listing, browser);
    commands.setBusyIndicator(&busy);
    busy.start = Clock::now();
    commands.menu_openfolder_Click();
    return {msSince(busy.start), busy.shownAfterMs, store.lngQueueCount()};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }

    const QString small = dir.path() + QStringLiteral("/small");
    const int smallFiles = makeTree(small, 20, 50, 1);
    Run r;
    const double ours = medianMs(9, [&] { r = openFolder(small); });
    const std::string find = "find '" + QFile::encodeName(small).toStdString() +
                             "' -type f -iname '*mp3' | LC_ALL=C sort";
    const double peer = medianMs(9, [&] { runCommand(find); });
    std::printf("tree: %d files in 200 folders, %d in the queue, busy cursor %s\n", smallFiles,
                r.found, r.busyAfterMs < 0 ? "not shown" : "shown");
    std::printf("%-34s vexa %9.3f ms   %-24s %9.3f ms   ratio %5.2f   (target < 100 ms)\n",
                "open folder, 10,000 files", ours, "find | LC_ALL=C sort", peer, ours / peer);

    const QString large = dir.path() + QStringLiteral("/large");
    const int largeFiles = makeTree(large, 100, 100, 100);
    std::vector<double> total, shown;
    int32_t largeFound = 0;
    openFolder(large); // warm-up
    for (int i = 0; i < 5; ++i) {
        const Run big = openFolder(large);
        total.push_back(big.commandMs);
        shown.push_back(big.busyAfterMs);
        largeFound = big.found;
    }
    std::printf("tree: %d files in 1000 folders, %d in the queue\n", largeFiles, largeFound);
    std::printf("%-34s vexa %9.3f ms   busy cursor after %7.3f ms   (target: shown, after about "
                "%lld ms)\n",
                "open folder, 100,000 files", median(total), median(shown),
                static_cast<long long>(TrackListCommands::kBusyAfterMs));
    return 0;
}

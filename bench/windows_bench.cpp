// List-window figures beside a peer, measured in the same run: building and
// showing the queue window and the playlist window over 9999 entries, beside
// filling and showing a bare QTreeWidget with the same 9999 texts. Runs on
// the offscreen platform unless QT_QPA_PLATFORM says otherwise. Each figure
// is the median of several runs after one warm-up run.
#include "benchtiming.h"
#include "lists/playerhooks.h"
#include "lists/tracklist.h"
#include "ui/form3.h"
#include "ui/form4.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <QApplication>
#include <QTreeWidget>
#include <vector>

namespace {

class IdlePlayer : public PlayerHooks
{
public:
    bool Mp3FileOpen(QString &) override { return true; }
    void Command1_Click(int16_t) override {}
};

void showAndPaint(QWidget &w)
{
    w.show();
    QApplication::processEvents();
    w.grab(); // a full paint of what is visible
}

void row(const char *what, double ours, double peer)
{
    std::printf("%-34s vexa %9.3f ms   %-30s %9.3f ms   ratio %5.2f\n", what, ours,
                "bare QTreeWidget", peer, ours / peer);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    TrackLists lists;
    QStringList texts;
    for (int32_t i = 1; i <= TrackList::kCapacity; ++i) {
        const QString path = QStringLiteral("/home/user/音楽/アルバム %1/%2 曲名.mp3")
                                 .arg(i / 20, 3, 10, QLatin1Char('0'))
                                 .arg(i, 4, 10, QLatin1Char('0'));
        lists.strQueue.write(i, path);
        lists.strPlaylist.write(i, path);
        texts.append(path);
    }
    lists.setLngQueueCount(TrackList::kCapacity);
    lists.setLngPlaylistCount(TrackList::kCapacity);
    lists.lngQueueIndex = 5000;
    IdlePlayer player;
    Form3State state;
    const int runs = 21;

    const double peer = medianMs(runs, [&] {
        QTreeWidget tree;
        QList<QTreeWidgetItem *> items;
        items.reserve(texts.size());
        for (const QString &t : texts)
            items.append(new QTreeWidgetItem(QStringList{t}));
        tree.addTopLevelItems(items);
        tree.topLevelItem(tree.topLevelItemCount() - 1)->setSelected(true);
        showAndPaint(tree);
    });
    const double queue = medianMs(runs, [&] {
        Form3 form(lists, player, state);
        showAndPaint(form);
    });
    const double playlist = medianMs(runs, [&] {
        Form4 form(lists);
        showAndPaint(form);
    });

    std::printf("lists: %d entries\n", TrackList::kCapacity);
    row("queue window: build and show", queue, peer);
    row("playlist window: build and show", playlist, peer);
    return 0;
}

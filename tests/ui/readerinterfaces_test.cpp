// What a screen reader is told of the window's controls, read through Qt's
// accessibility interfaces as the desktop's bridge reads them: the menu bar's
// spacer and time display, the seek bar's value before and after a track, the
// list windows' rows. The whole path through the accessibility bus, with Tab
// and how often the seek bar is announced while playing, is
// tests/e2e/accessibility_e2e.py.
#include "common/scriptedplayer.h"
#include "ui/form3.h"
#include "ui/form4.h"
#include "ui/scriptedwindow.h"
#include "ui/tracklistview.h"

#include <QAccessible>
#include <QMenuBar>
#include <QTest>

namespace {

QAccessibleInterface *readerOf(QObject *object)
{
    return QAccessible::queryAccessibleInterface(object);
}

QStringList actionsOf(QAccessibleInterface *iface)
{
    QAccessibleActionInterface *actions = iface->actionInterface();
    return actions ? actions->actionNames() : QStringList();
}

} // namespace

class ReaderInterfacesTest : public QObject
{
    Q_OBJECT
private slots:
    void menuBarItemsReadAsWhatTheyAre();
    void seekBarReadsAPlaceInTheTrack();
    void listRowsReadAsFileNames_data();
    void listRowsReadAsFileNames();
};

void ReaderInterfacesTest::menuBarItemsReadAsWhatTheyAre()
{
    ScriptedWindow window;
    Form1 &form = *window.form;
    QAccessibleInterface *bar = readerOf(form.menuBar());
    QVERIFY(bar);
    struct Item
    {
        QAccessible::Role role;
        QString name;
        bool pressable;
    };
    const Item expected[] = {
        {QAccessible::MenuItem, QStringLiteral("ファイル(F)"), true},
        {QAccessible::Separator, QString(), false},
        {QAccessible::MenuItem, QStringLiteral("再生時間 0:00"), false},
        {QAccessible::MenuItem, QStringLiteral("再生リスト(L)"), true},
        {QAccessible::MenuItem, QStringLiteral("プレイリスト(P)"), true},
        {QAccessible::MenuItem, QStringLiteral("ヘルプ(H)"), true},
    };
    QCOMPARE(bar->childCount(), int(std::size(expected)));
    for (int i = 0; i < bar->childCount(); ++i) {
        QAccessibleInterface *item = bar->child(i);
        const QString where = QStringLiteral("item %1").arg(i);
        QVERIFY2(item && item->isValid(), qPrintable(where));
        QCOMPARE(item->role(), expected[i].role);
        QCOMPARE(item->text(QAccessible::Name), expected[i].name);
        QCOMPARE(!actionsOf(item).isEmpty(), expected[i].pressable);
        QCOMPARE(item->parent(), bar);
        QCOMPARE(bar->indexOfChild(item), i);
        QVERIFY2(!item->state().focusable || expected[i].pressable, qPrintable(where));
    }
    // The shown texts are the captions as they are.
    QCOMPARE(form.k2->text(), QStringLiteral("        "));
    QCOMPARE(form.menu_nowtime->text(), QStringLiteral("0:00"));

    // The name follows the display.
    window.loadTrack();
    QCOMPARE(bar->child(2)->text(QAccessible::Name), QStringLiteral("再生時間 00:00/02:05"));
    QCOMPARE(bar->child(2)->rect(), form.menuBar()
                                        ->actionGeometry(form.menu_nowtime)
                                        .translated(form.menuBar()->mapToGlobal(QPoint(0, 0))));
}

void ReaderInterfacesTest::seekBarReadsAPlaceInTheTrack()
{
    ScriptedWindow window;
    Form1 &form = *window.form;
    QAccessibleInterface *seek = readerOf(form.Slider1);
    QVERIFY(seek);
    QCOMPARE(seek->role(), QAccessible::Slider);
    QCOMPARE(seek->text(QAccessible::Name), QStringLiteral("再生位置"));
    QAccessibleValueInterface *value = seek->valueInterface();
    QVERIFY(value);
    // Before any track: nothing to seek in, not a place in a range of 0..1.
    QCOMPARE(value->minimumValue().toInt(), 0);
    QCOMPARE(value->maximumValue().toInt(), 0);
    QCOMPARE(value->currentValue().toInt(), 0);
    QCOMPARE(seek->text(QAccessible::Description), QStringLiteral("曲が読み込まれていません"));
    // The bar itself keeps its designed range.
    QCOMPARE(form.Slider1->maximum(), 1);

    window.loadTrack();
    window.decoder.state = Vbmp3Playing;
    window.decoder.position = 65;
    form.Timer1_Timer();
    QCOMPARE(value->maximumValue().toInt(), 125);
    QCOMPARE(value->currentValue().toInt(), 65);
    QCOMPARE(seek->text(QAccessible::Description), QStringLiteral("01:05/02:05"));
    // A reader's own step moves the thumb as an arrow key does.
    QVERIFY(actionsOf(seek).contains(QAccessibleActionInterface::increaseAction()));
    seek->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    QCOMPARE(value->currentValue().toInt(), 66);
}

void ReaderInterfacesTest::listRowsReadAsFileNames_data()
{
    QTest::addColumn<bool>("queue");
    QTest::newRow("queue window") << true;
    QTest::newRow("playlist window") << false;
}

void ReaderInterfacesTest::listRowsReadAsFileNames()
{
    QFETCH(bool, queue);
    ScriptedWindow window;
    const QStringList paths = {QStringLiteral("/music/アルバム/01 曲.mp3"),
                               QStringLiteral("/music/b.mp3"), QString()};
    for (int i = 0; i < paths.size(); ++i) {
        window.lists.strQueue.write(i + 1, paths[i]);
        window.lists.strPlaylist.write(i + 1, paths[i]);
    }
    window.lists.setLngQueueCount(int32_t(paths.size()));
    window.lists.setLngPlaylistCount(int32_t(paths.size()));
    ScriptedPlayer player;
    Form3State state;
    std::unique_ptr<QDialog> form;
    if (queue)
        form = std::make_unique<Form3>(window.lists, player, state, window.form);
    else
        form = std::make_unique<Form4>(window.lists, window.form);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    auto *view = form->findChild<TrackListView *>();
    QAccessibleInterface *list = readerOf(view);
    QVERIFY(list);
    QCOMPARE(list->text(QAccessible::Name),
             queue ? QStringLiteral("再生リスト") : QStringLiteral("プレイリスト"));
    QAccessibleTableInterface *table = list->tableInterface();
    QVERIFY(table);
    QCOMPARE(table->rowCount(), int(paths.size()));
    const QStringList names = {QStringLiteral("01 曲.mp3"), QStringLiteral("b.mp3"), QString()};
    for (int row = 0; row < paths.size(); ++row) {
        QAccessibleInterface *cell = table->cellAt(row, 0);
        QVERIFY(cell);
        QCOMPARE(cell->text(QAccessible::Name), names[row]);
        QCOMPARE(cell->text(QAccessible::Description), paths[row]);
        // What the eye sees is the whole path.
        QCOMPARE(view->topLevelItem(row)->text(0), paths[row]);
    }
}

QTEST_MAIN(ReaderInterfacesTest)
#include "readerinterfaces_test.moc"

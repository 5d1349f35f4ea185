// The queue window from the keyboard, inside its own modal loop as the menu
// command shows it: it opens with the list focused and scrolled to the
// current track, the arrows move the selection, and Enter chooses the
// selected row as a double-click on it does.
#include "ui/form3.h"
#include "ui/tracklistview.h"
#include "windows_fixtures.h"

#include <QScrollBar>
#include <QTest>

namespace {

QStringList entries(int n)
{
    QStringList list;
    for (int i = 1; i <= n; ++i)
        list.append(QStringLiteral("/music/%1.mp3").arg(i, 4, 10, QLatin1Char('0')));
    return list;
}

// Whether row (1-based) lies wholly inside the height of the list's rows
// area (the column is wider than the window).
bool rowInView(QTreeWidget *list, int row)
{
    const QRect rect = list->visualItemRect(list->topLevelItem(row - 1));
    return rect.isValid() && rect.top() >= 0 && rect.bottom() < list->viewport()->height();
}

} // namespace

class Form3KeyboardTest : public QObject
{
    Q_OBJECT

private slots:
    void enterChoosesTheSelectedRow_data();
    void enterChoosesTheSelectedRow();
    void enterWithNoRowSelectedDoesNothing();
    void opensScrolledToTheCurrentTrack_data();
    void opensScrolledToTheCurrentTrack();
};

void Form3KeyboardTest::enterChoosesTheSelectedRow_data()
{
    QTest::addColumn<int>("queueIndex"); // the current entry, selected on opening
    QTest::addColumn<int>("clickRow");   // a click first; 0: none
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<int>("chosen");

    const int enter = Qt::Key_Return;
    QTest::newRow("Enter on the current row") << 2 << 0 << QList<int>{enter} << 2;
    QTest::newRow("down twice, Enter")
        << 1 << 0 << QList<int>{Qt::Key_Down, Qt::Key_Down, enter} << 3;
    QTest::newRow("up, the keypad's Enter") << 4 << 0 << QList<int>{Qt::Key_Up, Qt::Key_Enter} << 3;
    QTest::newRow("End, Enter") << 1 << 0 << QList<int>{Qt::Key_End, enter} << 5;
    // The keyboard moves on from a clicked row; Enter chooses where it is.
    QTest::newRow("a click, down, Enter") << 1 << 2 << QList<int>{Qt::Key_Down, enter} << 3;
}

void Form3KeyboardTest::enterChoosesTheSelectedRow()
{
    QFETCH(int, queueIndex);
    QFETCH(int, clickRow);
    QFETCH(QList<int>, keys);
    QFETCH(int, chosen);

    TrackLists lists;
    const QStringList queue = entries(5);
    fillList(lists.strQueue, queue);
    lists.lngQueueIndex = queueIndex;
    ScriptedPlayer player(lists);
    Form3State state;
    bool focused = false;
    bool stillOpen = true;

    whenModalShows([&](QWidget *w) {
        auto *list = static_cast<Form3 *>(w)->ListView1();
        // The list has the keyboard as the window opens.
        focused = QTest::qWaitFor([&] { return QApplication::focusWidget() == list; }, 2000);
        if (clickRow)
            clickAt(list, rowPoint(list, clickRow));
        for (int key : keys)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key),
                            key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        stillOpen = w->isVisible();
    });
    runQueueWindowCommand(nullptr, lists, player, state);

    QVERIFY(focused);
    QVERIFY(!stillOpen);
    // As a double-click on the row: it is the clicked row now, its entry is
    // loaded from a copy, it is the current entry, and play follows once the
    // window has gone.
    QCOMPARE(state.lngClickedIndex, chosen);
    QCOMPARE(lists.lngQueueIndex, chosen);
    QCOMPARE(player.calls.size(), size_t(2));
    QVERIFY(player.calls[0].isOpen);
    QCOMPARE(player.calls[0].fileName, queue.at(chosen - 1));
    QCOMPARE(player.calls[0].queueIndex, queueIndex);
    QVERIFY(!player.calls[1].isOpen);
    QCOMPARE(player.calls[1].action, int16_t(0));
    QVERIFY(!player.calls[1].modalOpen);
}

void Form3KeyboardTest::enterWithNoRowSelectedDoesNothing()
{
    // The current entry is past the count (a shorter playlist was opened), so
    // no row is selected: Enter chooses nothing and the window stays open.
    // Then a load that throws: the window stays open and the index as it was,
    // as after such a double-click.
    for (const bool select : {false, true}) {
        TrackLists lists;
        fillList(lists.strQueue, entries(5));
        lists.setLngQueueCount(3);
        lists.lngQueueIndex = 7;
        ScriptedPlayer player(lists);
        player.throwOnOpen = select;
        Form3State state;
        bool stillOpen = false;
        size_t opensWhileOpen = 99;

        whenModalShows([&](QWidget *w) {
            auto *list = static_cast<Form3 *>(w)->ListView1();
            if (select)
                list->selectRow(2);
            QTest::keyClick(list, Qt::Key_Return);
            QCoreApplication::processEvents();
            stillOpen = w->isVisible();
            opensWhileOpen = player.opens().size();
            w->close();
        });
        runQueueWindowCommand(nullptr, lists, player, state);

        QVERIFY(stillOpen);
        QCOMPARE(opensWhileOpen, size_t(select ? 1 : 0));
        QCOMPARE(lists.lngQueueIndex, 7);
        QCOMPARE(player.calls.back().action, int16_t(0));
    }
}

void Form3KeyboardTest::opensScrolledToTheCurrentTrack_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("queueIndex");
    QTest::addColumn<bool>("atTop");

    QTest::newRow("far down a long queue") << 2000 << 1500 << false;
    QTest::newRow("the last of a long queue") << 2000 << 2000 << false;
    QTest::newRow("near the top: nothing to scroll") << 2000 << 2 << true;
    QTest::newRow("index past the count: the top") << 2000 << 2500 << true;
}

void Form3KeyboardTest::opensScrolledToTheCurrentTrack()
{
    QFETCH(int, count);
    QFETCH(int, queueIndex);
    QFETCH(bool, atTop);

    TrackLists lists;
    fillList(lists.strQueue, entries(count));
    lists.lngQueueIndex = queueIndex;
    ScriptedPlayer player(lists);
    Form3State state;
    bool inView = false;
    int scrolled = -1;
    int leftEdge = -1;

    whenModalShows([&](QWidget *w) {
        auto *list = static_cast<Form3 *>(w)->ListView1();
        if (queueIndex <= count)
            inView = QTest::qWaitFor([&] { return rowInView(list, queueIndex); }, 2000);
        QTest::qWait(20);
        scrolled = list->verticalScrollBar()->value();
        // The paths are shown from their start.
        leftEdge = list->horizontalScrollBar()->value();
        w->close();
    });
    runQueueWindowCommand(nullptr, lists, player, state);

    if (queueIndex <= count)
        QVERIFY(inView);
    QCOMPARE(scrolled == 0, atTop);
    QCOMPARE(leftEdge, 0);
}

QTEST_MAIN(Form3KeyboardTest)
#include "form3_keyboard_test.moc"

/*
 * Drives the queue window with real mouse and key events against a scripted player, and checks the
 * rows it lists, the entry a double-click picks and the calls the player gets. Most tests go
 * through runQueueWindowCommand, which returns after the modal window has closed, so
 * whenModalShows has to be given its actions beforehand. A choice opens the entry, moves the queue
 * index and closes the window; after any closing the command asks the player to play. Form3State
 * lives outside the window and carries the last clicked row from one showing to the next.
 */
#include "ui/form3.h"
#include "ui/tracklistview.h"
#include "windows_fixtures.h"

#include <QTest>

namespace {

// Queue rows count from 1 and this list from 0, so row n is kSorted.at(n - 1). One name holds a
// Japanese character, so the texts must pass through the list unchanged.
const QStringList kSorted = {QStringLiteral("/music/a/01.mp3"), QStringLiteral("/music/a/02.mp3"),
                             QStringLiteral("/music/b/01 夜.mp3"),
                             QStringLiteral("/music/b/02.mp3"), QStringLiteral("/music/c.mp3")};

// Reads the rows in the order the view shows them, so comparing the result checks the order as
// well as the texts.
QStringList rowTexts(QTreeWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        texts.append(list->topLevelItem(i)->text(0));
    return texts;
}

} // namespace

class Form3Test : public QObject
{
    Q_OBJECT

private slots:
    void listsQueueAndSelectsCurrent_data();
    void listsQueueAndSelectsCurrent();
    void doubleClickChoosesLastClickedRow_data();
    void doubleClickChoosesLastClickedRow();
    void doubleClickBeforeAnyClickDoesNothing();
    void clickedRowSurvivesCloseAndReopen();
    void playsAfterEveryWayOfClosing_data();
    void playsAfterEveryWayOfClosing();
    void failingLoadKeepsWindowOpen();
};

void Form3Test::listsQueueAndSelectsCurrent_data()
{
    QTest::addColumn<QStringList>("entries"); // entries 1..n of the queue
    QTest::addColumn<int>("count");           // lngQueueCount
    QTest::addColumn<int>("queueIndex");      // lngQueueIndex
    QTest::addColumn<QList<int>>("selected");

    QTest::newRow("after a folder open: row 1") << kSorted << 5 << 1 << QList<int>{1};
    QTest::newRow("current entry in the middle") << kSorted << 5 << 4 << QList<int>{4};
    QTest::newRow("current entry is the last row") << kSorted << 5 << 5 << QList<int>{5};
    // A playlist file of three paths opened while the index was 7.
    QTest::newRow("index above the count: nothing")
        << (kSorted + QStringList{QStringLiteral("/x/6.mp3"), QStringLiteral("/x/7.mp3")}) << 3 << 7
        << QList<int>{};
    // Index 0 stands for no current entry and must select nothing, just like an index above the
    // count.
    QTest::newRow("nothing chosen yet") << kSorted << 5 << 0 << QList<int>{};
    QTest::newRow("empty queue") << QStringList{} << 0 << 0 << QList<int>{};
    // Neither the order nor the empty text in the middle may change what is listed: three rows
    // stay three rows.
    QTest::newRow("rows are never sorted")
        << QStringList{QStringLiteral("z"), QStringLiteral(""), QStringLiteral("a")} << 3 << 2
        << QList<int>{2};
}

void Form3Test::listsQueueAndSelectsCurrent()
{
    QFETCH(QStringList, entries);
    QFETCH(int, count);
    QFETCH(int, queueIndex);
    QFETCH(QList<int>, selected);

    TrackLists lists;
    fillList(lists.strQueue, entries);
    // fillList sets the count too, as the tests that don't set it rely on. This line must come
    // after it, so that a store of seven entries can have a count of 3.
    lists.setLngQueueCount(count);
    lists.lngQueueIndex = queueIndex;
    ScriptedPlayer player(lists);
    Form3State state;

    Form3 form(lists, player, state);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The selection is compared with the focus in the list, where a view might pick a current row
    // by itself. With index 7 and count 3 it must still be empty.
    form.ListView1()->setFocus();
    QCoreApplication::processEvents();

    // The count decides what is listed, not what the store holds: seven entries with a count of 3
    // give the first three.
    QCOMPARE(rowTexts(form.ListView1()), entries.mid(0, count));
    QCOMPARE(form.ListView1()->selectedRows(), selected);
    QVERIFY(player.calls.empty());
}

void Form3Test::doubleClickChoosesLastClickedRow_data()
{
    QTest::addColumn<int>("clickRow");  // a single click first; 0: none
    QTest::addColumn<int>("doubleRow"); // row double-clicked; 0: below the rows
    QTest::addColumn<int>("chosen");

    QTest::newRow("double-click on row 3") << 0 << 3 << 3;
    QTest::newRow("double-click on another row than clicked") << 2 << 4 << 4;
    QTest::newRow("double-click below the rows: last clicked") << 2 << 0 << 2;
}

void Form3Test::doubleClickChoosesLastClickedRow()
{
    QFETCH(int, clickRow);
    QFETCH(int, doubleRow);
    QFETCH(int, chosen);

    TrackLists lists;
    fillList(lists.strQueue, kSorted);
    lists.lngQueueIndex = 1;
    ScriptedPlayer player(lists);
    Form3State state;
    bool stillOpen = true;

    whenModalShows([&](QWidget *w) {
        auto *list = static_cast<Form3 *>(w)->ListView1();
        if (clickRow)
            clickAt(list, rowPoint(list, clickRow));
        // A double-click below the rows hits no item, so the row clicked before it counts. After a
        // click on row 2 the choice is 2.
        doubleClickAt(list, doubleRow ? rowPoint(list, doubleRow) : belowRows(list));
        // Read straight after the double-click, which shows that the choice itself closed the
        // window.
        stillOpen = w->isVisible();
    });
    runQueueWindowCommand(nullptr, lists, player, state);

    QVERIFY(!stillOpen);
    QCOMPARE(state.lngClickedIndex, chosen);
    QCOMPARE(lists.lngQueueIndex, chosen);
    // The entry is loaded from a copy: what the player writes back stays out
    // of the queue. The index moves only after the load.
    QCOMPARE(lists.strQueue.read(chosen), kSorted.at(chosen - 1));
    QCOMPARE(player.calls.size(), size_t(2));
    QVERIFY(player.calls[0].isOpen);
    QCOMPARE(player.calls[0].fileName, kSorted.at(chosen - 1));
    // The scripted player notes the queue index at the moment of the call. It is still the old 1
    // here, although it reads as the chosen row afterwards.
    QCOMPARE(player.calls[0].queueIndex, 1);
    // Then play, once the window has gone.
    QVERIFY(!player.calls[1].isOpen);
    QCOMPARE(player.calls[1].action, int16_t(0));
    // The window must be gone before play starts, as play may need to show a dialog of its own.
    QVERIFY(!player.calls[1].modalOpen);
}

void Form3Test::doubleClickBeforeAnyClickDoesNothing()
{
    // An empty queue, nothing chosen since start-up: the window stays open,
    // and closing it still runs play (which then prompts for a file).
    TrackLists lists;
    ScriptedPlayer player(lists);
    Form3State state;
    // The starting values are the opposite of what is expected, so the test also fails if the
    // actions never run.
    bool stillOpen = false;
    size_t callsWhileOpen = 99;

    whenModalShows([&](QWidget *w) {
        auto *list = static_cast<Form3 *>(w)->ListView1();
        doubleClickAt(list, belowRows(list));
        // Events are processed first, so that a close or a player call that was merely queued
        // would show up in the values read next.
        QCoreApplication::processEvents();
        stillOpen = w->isVisible();
        callsWhileOpen = player.calls.size();
        // Nothing else closes the window here, and without this the command would not return.
        w->close();
    });
    runQueueWindowCommand(nullptr, lists, player, state);

    QVERIFY(stillOpen);
    QCOMPARE(callsWhileOpen, size_t(0));
    QCOMPARE(state.lngClickedIndex, 0);
    QCOMPARE(lists.lngQueueIndex, 0);
    QCOMPARE(player.calls.size(), size_t(1));
    QCOMPARE(player.calls[0].action, int16_t(0));
}

void Form3Test::clickedRowSurvivesCloseAndReopen()
{
    TrackLists lists;
    fillList(lists.strQueue, kSorted);
    lists.lngQueueIndex = 1;
    ScriptedPlayer player(lists);
    // The same state object serves all three showings below; a new one would forget the clicked
    // row.
    Form3State state;

    // First showing: click row 3 and close without choosing.
    whenModalShows([&](QWidget *w) {
        auto *list = static_cast<Form3 *>(w)->ListView1();
        clickAt(list, rowPoint(list, 3));
        w->close();
    });
    runQueueWindowCommand(nullptr, lists, player, state);
    QCOMPARE(state.lngClickedIndex, 3);
    QVERIFY(player.opens().empty());
    // A single click records the row in the state but leaves the queue index alone.
    QCOMPARE(lists.lngQueueIndex, 1);

    // Second showing: a double-click below the rows chooses row 3 again.
    whenModalShows([&](QWidget *w) {
        auto *list = static_cast<Form3 *>(w)->ListView1();
        doubleClickAt(list, belowRows(list));
    });
    runQueueWindowCommand(nullptr, lists, player, state);
    auto opens = player.opens();
    QCOMPARE(opens.size(), size_t(1));
    QCOMPARE(opens[0].fileName, kSorted.at(2));
    QCOMPARE(lists.lngQueueIndex, 3);

    // The queue shrinks meanwhile (a playlist of two paths is opened): the
    // clicked row names entry 3, now past the count and not shown. A
    // double-click below the rows does nothing and the window stays open.
    lists.setLngQueueCount(2);
    lists.lngQueueIndex = 1;
    // The log is emptied so that the counts below cover the third showing alone.
    player.calls.clear();
    int rowsShown = -1;
    bool stillOpen = false;
    size_t callsWhileOpen = 99;
    whenModalShows([&](QWidget *w) {
        auto *list = static_cast<Form3 *>(w)->ListView1();
        rowsShown = list->topLevelItemCount();
        doubleClickAt(list, belowRows(list));
        QCoreApplication::processEvents();
        stillOpen = w->isVisible();
        callsWhileOpen = player.calls.size();
        w->close();
    });
    runQueueWindowCommand(nullptr, lists, player, state);
    QCOMPARE(rowsShown, 2);
    QVERIFY(stillOpen);
    QCOMPARE(callsWhileOpen, size_t(0));
    QVERIFY(player.opens().empty());
    QCOMPARE(lists.lngQueueIndex, 1);
    // Closed: play runs as after any closing.
    QCOMPARE(player.calls.size(), size_t(1));
    QCOMPARE(player.calls[0].action, int16_t(0));
}

void Form3Test::playsAfterEveryWayOfClosing_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("chooses");
    QTest::newRow("close box") << QStringLiteral("close") << false;
    QTest::newRow("Escape key") << QStringLiteral("escape") << false;
    QTest::newRow("unloaded") << QStringLiteral("reject") << false;
    QTest::newRow("a choice") << QStringLiteral("choose") << true;
}

void Form3Test::playsAfterEveryWayOfClosing()
{
    QFETCH(QString, how);
    QFETCH(bool, chooses);

    TrackLists lists;
    fillList(lists.strQueue, kSorted);
    lists.lngQueueIndex = 2;
    ScriptedPlayer player(lists);
    Form3State state;

    whenModalShows([&](QWidget *w) {
        auto *list = static_cast<Form3 *>(w)->ListView1();
        if (how == QLatin1String("close"))
            w->close();
        else if (how == QLatin1String("escape"))
            QTest::keyClick(list, Qt::Key_Escape);
        else if (how == QLatin1String("reject"))
            static_cast<QDialog *>(w)->reject();
        else
            doubleClickAt(list, rowPoint(list, 5));
    });
    runQueueWindowCommand(nullptr, lists, player, state);

    // A choice gives two calls, the open and then the play. The other ways of closing give the
    // play alone, which must be last in both cases.
    QCOMPARE(player.calls.size(), size_t(chooses ? 2 : 1));
    const auto &play = player.calls.back();
    QVERIFY(!play.isOpen);
    QCOMPARE(play.action, int16_t(0));
    QVERIFY(!play.modalOpen);
    QCOMPARE(lists.lngQueueIndex, chooses ? 5 : 2);
}

void Form3Test::failingLoadKeepsWindowOpen()
{
    // A load that reports failure is a choice all the same; one that throws
    // ends the handler and leaves the window open and the index alone.
    for (const bool throws : {false, true}) {
        TrackLists lists;
        fillList(lists.strQueue, kSorted);
        lists.lngQueueIndex = 1;
        ScriptedPlayer player(lists);
        // Both rounds report failure, but in the second the exception comes before any result can
        // be returned. The index moves to 4 in the first round and stays at 1 in the second.
        player.loadResult = false;
        player.throwOnOpen = throws;
        Form3State state;
        bool stillOpen = false;

        whenModalShows([&](QWidget *w) {
            auto *list = static_cast<Form3 *>(w)->ListView1();
            doubleClickAt(list, rowPoint(list, 4));
            stillOpen = w->isVisible();
            // After a throw the window is still open, and this close is what lets the command
            // return.
            w->close();
        });
        runQueueWindowCommand(nullptr, lists, player, state);

        QCOMPARE(stillOpen, throws);
        QCOMPARE(lists.lngQueueIndex, throws ? 1 : 4);
        // The scripted player records the call before it throws, so the attempt counts in both
        // rounds.
        QCOMPARE(player.opens().size(), size_t(1));
        QCOMPARE(player.calls.back().action, int16_t(0));
    }
}

QTEST_MAIN(Form3Test)
#include "form3_test.moc"

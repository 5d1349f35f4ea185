/*
 * Checks the list that Form4 builds from a TrackLists: one row per counted entry, the last row
 * selected, and the lists unchanged by clicks. Two tests fill the lists, set the count and only
 * then construct the form, whose rows are in place once the constructor returns. The click test
 * goes through showPlaylistWindow() and works from a callback registered beforehand.
 */
#include "ui/form4.h"
#include "ui/tracklistview.h"
#include "windows_fixtures.h"

#include <QTest>

class Form4Test : public QObject
{
    Q_OBJECT

private slots:
    void listsPlaylistAndSelectsLastRow_data();
    void listsPlaylistAndSelectsLastRow();
    void fullPlaylist();
    void clicksChangeNothing();
};

void Form4Test::listsPlaylistAndSelectsLastRow_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("selected");

    // Sorting would swap b and a and so fail the row comparison, and the empty last entry still
    // needs a row of its own.
    const QStringList three = {QStringLiteral("/m/b.mp3"), QStringLiteral("/m/a.mp3"),
                               QStringLiteral("")};
    QTest::newRow("empty playlist: header only") << QStringList{} << 0 << QList<int>{};
    QTest::newRow("one entry") << QStringList{QStringLiteral("/m/1.mp3")} << 1 << QList<int>{1};
    QTest::newRow("three entries, unsorted, the last empty") << three << 3 << QList<int>{3};
    QTest::newRow("stale entries above the count are not listed")
        << (three + QStringList{QStringLiteral("/old.mp3")}) << 2 << QList<int>{2};
}

void Form4Test::listsPlaylistAndSelectsLastRow()
{
    QFETCH(QStringList, entries);
    QFETCH(int, count);
    QFETCH(QList<int>, selected);

    TrackLists lists;
    fillList(lists.strPlaylist, entries);
    // Set after fillList(), which leaves a count of its own: clicksChangeNothing() gets 2 from
    // filling two entries.
    lists.setLngPlaylistCount(count);

    Form4 form(lists);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.ListView1()->setFocus();
    QCoreApplication::processEvents();

    auto *list = form.ListView1();
    QCOMPARE(list->topLevelItemCount(), count);
    // Rows count from 1, as in selectedRows(), while tree items and QStringList count from 0: row
    // 3 is item 2.
    for (int i = 1; i <= count; ++i)
        QCOMPARE(list->topLevelItem(i - 1)->text(0), entries.at(i - 1));
    QCOMPARE(list->selectedRows(), selected);
    QCOMPARE(list->headerItem()->text(0), QStringLiteral("ファイル名"));
}

void Form4Test::fullPlaylist()
{
    // 9999 rows, and a count past the capacity: building stops at the first
    // entry that does not exist and still selects the last row built.
    for (const int32_t count : {TrackList::kCapacity, TrackList::kCapacity + 1}) {
        TrackLists lists;
        for (int32_t i = 1; i <= TrackList::kCapacity; ++i)
            lists.strPlaylist.write(i, QStringLiteral("/m/%1.mp3").arg(i));
        lists.setLngPlaylistCount(count);

        Form4 form(lists);
        QCOMPARE(form.ListView1()->topLevelItemCount(), TrackList::kCapacity);
        QCOMPARE(form.ListView1()->topLevelItem(9998)->text(0), QStringLiteral("/m/9999.mp3"));
        QCOMPARE(form.ListView1()->selectedRows(), QList<int>{TrackList::kCapacity});
    }
}

void Form4Test::clicksChangeNothing()
{
    TrackLists lists;
    fillList(lists.strPlaylist, {QStringLiteral("/m/1.mp3"), QStringLiteral("/m/2.mp3")});
    lists.strPlaylistPath = QStringLiteral("/m/list.m3u");
    bool stillOpen = false;

    // Registered before showPlaylistWindow(), because the callback has to run while that call
    // keeps the window up. stillOpen is read before close(), which hides the window in any case.
    whenModalShows([&](QWidget *w) {
        auto *list = static_cast<Form4 *>(w)->ListView1();
        clickAt(list, rowPoint(list, 1));
        doubleClickAt(list, rowPoint(list, 1));
        QCoreApplication::processEvents();
        stillOpen = w->isVisible();
        w->close();
    });
    showPlaylistWindow(nullptr, lists);

    QVERIFY(stillOpen);
    QCOMPARE(lists.lngPlaylistCount(), 2);
    QCOMPARE(lists.strPlaylist.read(1), QStringLiteral("/m/1.mp3"));
    QCOMPARE(lists.strPlaylistPath, QStringLiteral("/m/list.m3u"));
}

QTEST_MAIN(Form4Test)
#include "form4_test.moc"

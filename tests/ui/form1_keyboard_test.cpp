// The main window from the keyboard: the seek bar's keys move its thumb
// without seeking (only a mouse release seeks), and the file menu's shared access key O highlights
// its two items in turn, with Enter running the one highlighted. Driven with key events through the
// real window, a scripted decoder and scripted dialogs.
#include "ui/form1.h"
#include "ui/scriptedwindow.h"

#include <QApplication>
#include <QMenuBar>
#include <QTest>

class Form1KeyboardTest : public QObject
{
    Q_OBJECT
private slots:
    void seekBarKeysMoveTheThumbButDoNotSeek_data();
    void seekBarKeysMoveTheThumbButDoNotSeek();
    void sharedAccessKeyHighlightsInTurnAndEnterRunsTheHighlighted_data();
    void sharedAccessKeyHighlightsInTurnAndEnterRunsTheHighlighted();
};

void Form1KeyboardTest::seekBarKeysMoveTheThumbButDoNotSeek_data()
{
    // The track is 125 s long; the thumb stands at 30 s. Line step 1, page step 10.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("to");
    QTest::newRow("right") << int(Qt::Key_Right) << 31;
    QTest::newRow("left") << int(Qt::Key_Left) << 29;
    QTest::newRow("page up") << int(Qt::Key_PageUp) << 40;
    QTest::newRow("page down") << int(Qt::Key_PageDown) << 20;
    QTest::newRow("home") << int(Qt::Key_Home) << 0;
    QTest::newRow("end") << int(Qt::Key_End) << 125;
}

void Form1KeyboardTest::seekBarKeysMoveTheThumbButDoNotSeek()
{
    // Only a mouse release seeks. A key moves the thumb; the decoder is not
    // asked to seek, and while playing the next tick puts the thumb back at
    // the elapsed place.
    QFETCH(int, key);
    QFETCH(int, to);
    ScriptedWindow h;
    h.loadTrack();
    Form1 &f = *h.form;
    f.Command1[0]->click();
    f.Slider1->setValue(30); // where a tick put it
    f.Slider1->setFocus();
    h.decoder.calls.clear();

    QTest::keyClick(f.Slider1, Qt::Key(key));
    QCOMPARE(f.Slider1->value(), to);
    for (const QString &call : h.decoder.calls)
        QVERIFY2(!call.startsWith(QLatin1String("seek")), qPrintable(call));
    h.decoder.position = 30;
    f.Timer1_Timer();
    QCOMPARE(f.Slider1->value(), 30);
}

void Form1KeyboardTest::sharedAccessKeyHighlightsInTurnAndEnterRunsTheHighlighted_data()
{
    // Keys pressed in the open file menu (after Alt+F), and the item that ran.
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QString>("ran");
    QTest::newRow("O, Enter") << QList<int>{Qt::Key_O, Qt::Key_Return} << "menu_open";
    QTest::newRow("O, O, Enter") << QList<int>{Qt::Key_O, Qt::Key_O, Qt::Key_Return}
                                 << "menu_overwrite";
    QTest::newRow("O, O, O, Enter: round again")
        << QList<int>{Qt::Key_O, Qt::Key_O, Qt::Key_O, Qt::Key_Return} << "menu_open";
    QTest::newRow("O, keypad Enter") << QList<int>{Qt::Key_O, Qt::Key_Enter} << "menu_open";
    QTest::newRow("Down, Enter") << QList<int>{Qt::Key_Down, Qt::Key_Return} << "menu_openfolder";
    QTest::newRow("Down to 新規作成, O, Enter")
        << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_O, Qt::Key_Return} << "menu_open";
    QTest::newRow("Down to 上書き保存, O, Enter")
        << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Down,
                      Qt::Key_Down, Qt::Key_O,    Qt::Key_Return}
        << "menu_open";
    QTest::newRow("S: a letter of one item runs it")
        << QList<int>{Qt::Key_S} << "menu_playlistsave";
}

void Form1KeyboardTest::sharedAccessKeyHighlightsInTurnAndEnterRunsTheHighlighted()
{
    QFETCH(QList<int>, keys);
    QFETCH(QString, ran);
    ScriptedWindow h;
    Form1 &f = *h.form;
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QStringList triggered;
    for (QAction *a : f.menu_file->actions())
        connect(a, &QAction::triggered, this, [&triggered, a] { triggered << a->objectName(); });

    QTest::keyClick(&f, Qt::Key_F, Qt::AltModifier);
    QTRY_VERIFY(f.menu_file->isVisible());
    for (int key : keys) {
        QVERIFY2(QApplication::activePopupWidget() == f.menu_file, "the file menu is open");
        QTest::keyClick(f.menu_file, Qt::Key(key));
    }
    QCOMPARE(triggered, QStringList{ran});
    QTRY_VERIFY(!f.menu_file->isVisible());
    // The item's command ran: the open or save dialog asked (and was cancelled).
    QCOMPARE(h.dialog.opens + h.dialog.saves, ran == "menu_openfolder" ? 0 : 1);
    QCOMPARE(h.dialog.opens, ran == "menu_open" ? 1 : 0);
}

QTEST_MAIN(Form1KeyboardTest)
#include "form1_keyboard_test.moc"

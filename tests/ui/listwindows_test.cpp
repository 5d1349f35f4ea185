// What the queue and playlist windows share: their frame, their place, and a
// list that fills the client area while its column keeps its width.
#include "platform/twips.h"
#include "ui/form3.h"
#include "ui/form4.h"
#include "ui/tracklistview.h"
#include "windows_fixtures.h"

#include <memory>
#include <QHeaderView>
#include <QTest>

namespace {

// form owns the dialog, and list points to a widget inside it, so list is valid only as long as
// form is. QDialog is the base that lets one type hold either window.
struct Window
{
    std::unique_ptr<QDialog> form;
    TrackListView *list = nullptr;
};

} // namespace

class ListWindowsTest : public QObject
{
    Q_OBJECT

private slots:
    void frame_data();
    void frame();
    void resizeKeepsColumnWidth_data();
    void resizeKeepsColumnWidth();
    void ownerIconIsShared();

private:
    Window make(const QString &which, QWidget *owner = nullptr);

    // Declared before m_player, which is constructed from it and must be destroyed first. Qt Test
    // runs all slots on one object, so what a test puts in these members is still there for the
    // next.
    TrackLists m_lists;
    std::unique_ptr<ScriptedPlayer> m_player = std::make_unique<ScriptedPlayer>(m_lists);
    Form3State m_state;
};

// Builds the window named by which; any name but "Form3" gives Form4. The list is fetched through
// the concrete type, as QDialog has no ListView1(). The result is owned by the unique_ptr even
// when an owner is passed, so it must be destroyed before that owner, which would otherwise delete
// its child first and leave the pointer to delete it again.
Window ListWindowsTest::make(const QString &which, QWidget *owner)
{
    Window w;
    if (which == QLatin1String("Form3")) {
        auto *f = new Form3(m_lists, *m_player, m_state, owner);
        w.list = f->ListView1();
        w.form.reset(f);
    } else {
        auto *f = new Form4(m_lists, owner);
        w.list = f->ListView1();
        w.form.reset(f);
    }
    return w;
}

void ListWindowsTest::frame_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<QRect>("client"); // in twips
    QTest::newRow("queue window") << QStringLiteral("Form3") << QRect(3615, 1980, 5070, 4905);
    QTest::newRow("playlist window") << QStringLiteral("Form4") << QRect(1860, 1980, 6345, 4365);
}

void ListWindowsTest::frame()
{
    QFETCH(QString, which);
    QFETCH(QRect, client);

    Window w = make(which);
    w.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));

    QCOMPARE(w.form->windowTitle(), which);
    const Qt::WindowFlags flags = w.form->windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!w.form->windowIcon().isNull());
    // Sizable: no fixed size.
    QVERIFY(w.form->minimumSize() != w.form->maximumSize());
    // Compares the client area, without the window frame, after converting the twips to pixels.
    QCOMPARE(w.form->geometry(),
             twipsRect(client.x(), client.y(), client.width(), client.height()));
    QCOMPARE(w.list->geometry(), w.form->rect());
    QCOMPARE(w.list->headerItem()->text(0), QStringLiteral("ファイル名"));
    QCOMPARE(w.list->columnCount(), 1);
    QCOMPARE(w.list->columnWidth(0), twipsToPixels(TrackListView::kColumnTwips));
    QVERIFY(!w.list->isSortingEnabled());
}

void ListWindowsTest::resizeKeepsColumnWidth_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<QSize>("size");
    for (const char *which : {"Form3", "Form4"}) {
        // Sizes here are in pixels, unlike the twips of frame_data().
        QTest::addRow("%s wider", which) << QString::fromLatin1(which) << QSize(900, 500);
        QTest::addRow("%s narrower than the column", which)
            << QString::fromLatin1(which) << QSize(120, 90);
    }
}

void ListWindowsTest::resizeKeepsColumnWidth()
{
    QFETCH(QString, which);
    QFETCH(QSize, size);

    // Filled before make(), because Form4 creates its rows in the constructor. Both lists are
    // filled whichever window the row names.
    fillList(m_lists.strQueue, {QStringLiteral("/a.mp3"), QStringLiteral("/b.mp3")});
    fillList(m_lists.strPlaylist, {QStringLiteral("/a.mp3")});
    Window w = make(which);
    w.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));

    w.form->resize(size);
    // The window system may apply a resize later, so this keeps processing events until the size
    // matches or the time runs out.
    QTRY_COMPARE(w.form->size(), size);
    QCOMPARE(w.list->geometry(), QRect(QPoint(0, 0), size));
    // A header that stretches its last section, as a tree view's does by default, would make this
    // single column follow the list's width.
    QCOMPARE(w.list->columnWidth(0), twipsToPixels(TrackListView::kColumnTwips));
}

void ListWindowsTest::ownerIconIsShared()
{
    QWidget owner;
    QPixmap red(16, 16);
    red.fill(Qt::red);
    // Set before make(), so the icon is already there when each window is built.
    owner.setWindowIcon(QIcon(red));
    for (const char *which : {"Form3", "Form4"}) {
        Window w = make(QString::fromLatin1(which), &owner);
        // Samples the middle of the 16 x 16 icon, which is red only if the window shows its
        // owner's icon. w is destroyed at the end of each pass, before the owner.
        QCOMPARE(w.form->windowIcon().pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::red));
    }
}

QTEST_MAIN(ListWindowsTest)
#include "listwindows_test.moc"

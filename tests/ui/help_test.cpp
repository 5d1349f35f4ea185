/*
 * Checks the help command from the path it builds to the window that shows the page. The first
 * tests pass a RecordingHelpViewer, which keeps the requests so that owner and path can be
 * compared. The others use HelpWindowViewer on files written to a temporary folder, and read the
 * window's status, page id and text. Its one window is reused from call to call, follows the
 * latest owner and dies with it, so viewer.window() has to be asked again after an owner is
 * destroyed.
 */
#include "common/scripteddialogs.h"
#include "platform/helpviewer.h"
#include "ui/helpcontents.h"

#include <memory>
#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <vector>

namespace {

// Truncate lets a second call replace an earlier file completely. The file is closed when f goes
// out of scope, so its bytes are written before the viewer reads them. A failed QVERIFY returns
// from this helper only: the test is marked as failed, but the caller goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Two pages, each opened by a "= " line with its id and title; pageId() returns the id, and the
// title appears in the window title. [[keys|キー]] is a link to the page keys.
const QByteArray kHelp = "VEXA-HELP 1\n"
                         "= contents 目次\n"
                         "Vexa のヘルプ。[[keys|キー]]\n"
                         "= keys キー\n"
                         "F1 でこのヘルプ。\n";

} // namespace

class HelpTest : public QObject
{
    Q_OBJECT

private slots:
    void pathFromProgramFolder_data();
    void pathFromProgramFolder();
    void commandAsksViewerForContents();
    void rootFolderReachesRealViewer();
    void viewerShowsContentsWithoutBlocking();
    void viewerReportsWhatItCannotShow_data();
    void viewerReportsWhatItCannotShow();
    void viewerFollowsLinksAndGoesBack();
    void viewerReloadsAndReturnsToContents();
    void viewerSurvivesItsOwner();
};

void HelpTest::pathFromProgramFolder_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("path");
    QTest::newRow("an ordinary folder") << "/opt/vexa"
                                        << "/opt/vexa/Vexa.hlp";
    // The separator is added without looking for one already there, so "/" + "/Vexa.hlp" gives
    // "//Vexa.hlp".
    QTest::newRow("the root: separator doubled") << "/"
                                                 << "//Vexa.hlp";
    QTest::newRow("a folder named with a slash at the end") << "/opt/vexa/"
                                                            << "/opt/vexa//Vexa.hlp";
    QTest::newRow("Japanese folder") << "/home/ユーザー/音楽"
                                     << "/home/ユーザー/音楽/Vexa.hlp";
}

void HelpTest::pathFromProgramFolder()
{
    QFETCH(QString, folder);
    QFETCH(QString, path);
    QCOMPARE(helpFilePath(folder), path);

    RecordingHelpViewer viewer;
    QWidget owner;
    showHelpContents(&owner, viewer, folder);
    QCOMPARE(viewer.requests.size(), size_t(1));
    QCOMPARE(viewer.requests[0].owner, &owner);
    QCOMPARE(viewer.requests[0].file, path);
}

void HelpTest::commandAsksViewerForContents()
{
    // Without a folder: the running program's own.
    RecordingHelpViewer viewer;
    QWidget owner;
    showHelpContents(&owner, viewer);
    QCOMPARE(viewer.requests.size(), size_t(1));
    QCOMPARE(viewer.requests[0].owner, &owner);
    QCOMPARE(viewer.requests[0].file, QCoreApplication::applicationDirPath() + "/Vexa.hlp");
}

void HelpTest::rootFolderReachesRealViewer()
{
    // With a real file at that place the viewer would not report NotFound.
    if (QFile::exists("/Vexa.hlp"))
        QSKIP("this machine has a /Vexa.hlp");
    QWidget owner;
    HelpWindowViewer viewer;
    showHelpContents(&owner, viewer, "/");
    QVERIFY(viewer.window() && viewer.window()->isVisible());
    // The path is kept as it was built, doubled separator included, and is quoted in that form in
    // the window's text.
    QCOMPARE(viewer.window()->helpFile(), QStringLiteral("//Vexa.hlp"));
    QCOMPARE(viewer.window()->status(), HelpFile::Status::NotFound);
    QVERIFY(viewer.window()->text().contains(QStringLiteral("\"//Vexa.hlp\"")));
}

void HelpTest::viewerShowsContentsWithoutBlocking()
{
    QTemporaryDir dir;
    writeFile(dir.filePath("Vexa.hlp"), kHelp);
    QWidget owner;
    owner.show();
    HelpWindowViewer viewer;

    // Folder given with a separator at its end: the doubled one still opens.
    showHelpContents(&owner, viewer, dir.path() + "/");

    // Reaching this point with the window still visible is part of the check: a call that ran its
    // own modal loop would not return before the window was closed.
    HelpWindow *w = viewer.window();
    QVERIFY(w);
    QVERIFY(w->isVisible());
    QVERIFY(!w->isModal());
    QVERIFY(!QApplication::activeModalWidget());
    // A widget with a parent is normally embedded in it. This one has to be a top-level window
    // that is merely owned.
    QVERIFY(w->isWindow());
    QCOMPARE(w->parentWidget(), &owner);
    QCOMPARE(w->helpFile(), dir.path() + "//Vexa.hlp");
    QCOMPARE(w->status(), HelpFile::Status::Ok);
    QCOMPARE(w->pageId(), QStringLiteral("contents"));
    QVERIFY(w->text().contains(QStringLiteral("Vexa のヘルプ")));
    QVERIFY(w->windowTitle().contains(QStringLiteral("目次")));
}

void HelpTest::viewerReportsWhatItCannotShow_data()
{
    // setup is a keyword that the test turns into files; "none" matches no branch there and leaves
    // the folder empty.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing help file") << "none"
                                       << "が見つかりません";
    QTest::newRow("a folder in its place") << "folder"
                                           << "を読み込めません";
    QTest::newRow("not a help file") << "garbage"
                                     << "ヘルプ ファイルとして読み込めません";
}

void HelpTest::viewerReportsWhatItCannotShow()
{
    QFETCH(QString, setup);
    QFETCH(QString, message);

    QTemporaryDir dir;
    const QString path = dir.filePath("Vexa.hlp");
    // The folder case makes a path that exists but cannot be read as a file, so its message
    // differs from that for a missing one. The garbage bytes contain zeros, hence the explicit
    // length of 8: without it QByteArray would stop at the first zero, after three bytes.
    if (setup == "folder")
        QVERIFY(QDir(dir.path()).mkdir("Vexa.hlp"));
    else if (setup == "garbage")
        writeFile(path, QByteArray("?_\x03\x00\x01\x00\xff\xfe", 8));

    QWidget owner;
    HelpWindowViewer viewer;
    showHelpContents(&owner, viewer, dir.path());

    HelpWindow *w = viewer.window();
    QVERIFY(w && w->isVisible());
    QVERIFY(w->pageId().isEmpty());
    // The message alone is compared, as a part of the text; on failure the whole text is printed.
    QVERIFY2(w->text().contains(message), qPrintable(w->text()));
    QVERIFY(w->text().contains(path));
}

void HelpTest::viewerFollowsLinksAndGoesBack()
{
    QTemporaryDir dir;
    writeFile(dir.filePath("Vexa.hlp"), kHelp);
    HelpWindowViewer viewer;
    viewer.showContents(nullptr, dir.filePath("Vexa.hlp"));
    HelpWindow *w = viewer.window();
    auto *browser = w->findChild<QTextBrowser *>();
    QVERIFY(browser);

    // Emitting the browser's signal takes the place of a mouse click. The page id is read straight
    // afterwards, so the window has to change pages within the emit.
    emit browser->anchorClicked(QUrl("page:keys"));
    QCOMPARE(w->pageId(), QStringLiteral("keys"));
    QVERIFY(w->text().contains(QStringLiteral("F1 でこのヘルプ")));
    // Links that are not pages of the file lead nowhere.
    emit browser->anchorClicked(QUrl("https://example.org/"));
    emit browser->anchorClicked(QUrl("page:nothing"));
    QCOMPARE(w->pageId(), QStringLiteral("keys"));

    // One step has to be enough to reach contents, so the two refused links must have left nothing
    // in the history.
    w->back();
    QCOMPARE(w->pageId(), QStringLiteral("contents"));
    w->back(); // nothing further back
    QCOMPARE(w->pageId(), QStringLiteral("contents"));
}

void HelpTest::viewerReloadsAndReturnsToContents()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Vexa.hlp");
    writeFile(path, kHelp);
    HelpWindowViewer viewer;
    viewer.showContents(nullptr, path);
    HelpWindow *first = viewer.window();
    // Leaves the first page, so that the later check for contents shows a real return and not a
    // page that never changed.
    first->showPage("keys");
    // The window has to be active before the key is sent. Escape hides it without destroying it,
    // which is why first can still be used below.
    QVERIFY(QTest::qWaitForWindowActive(first));
    QTest::keyClick(first, Qt::Key_Escape);
    QVERIFY(!first->isVisible());

    // Different text under the same path: finding it in the window shows that the file was read
    // again.
    writeFile(path, "VEXA-HELP 1\n= contents 目次\n新しい目次\n");
    viewer.showContents(nullptr, path);
    QCOMPARE(viewer.window(), first);
    QVERIFY(first->isVisible());
    QCOMPARE(first->pageId(), QStringLiteral("contents"));
    QVERIFY(first->text().contains(QStringLiteral("新しい目次")));

    // The file removed: reported in the same window.
    QVERIFY(QFile::remove(path));
    viewer.showContents(nullptr, path);
    QCOMPARE(viewer.window(), first);
    QCOMPARE(first->status(), HelpFile::Status::NotFound);
}

void HelpTest::viewerSurvivesItsOwner()
{
    QTemporaryDir dir;
    writeFile(dir.filePath("Vexa.hlp"), kHelp);
    HelpWindowViewer viewer;
    // Held by pointer so that the owner can be destroyed in the middle of the test.
    auto owner = std::make_unique<QWidget>();
    viewer.showContents(owner.get(), dir.filePath("Vexa.hlp"));
    QVERIFY(viewer.window());
    owner.reset();
    // The help window is a child of the owner and is deleted with it. The viewer has to notice and
    // return null, not a dangling pointer, and then make a new window for the next owner.
    QVERIFY(!viewer.window());

    QWidget other;
    viewer.showContents(&other, dir.filePath("Vexa.hlp"));
    QVERIFY(viewer.window());
    QCOMPARE(viewer.window()->parentWidget(), &other);

    // Asked again from another owner: the one window moves over to it.
    QWidget third;
    HelpWindow *w = viewer.window();
    viewer.showContents(&third, dir.filePath("Vexa.hlp"));
    QCOMPARE(viewer.window(), w);
    QCOMPARE(w->parentWidget(), &third);
    // In Qt a plain setParent() clears the window flags and would embed the widget in its new
    // parent, so the move has to keep it a window.
    QVERIFY(w->isWindow());
}

QTEST_MAIN(HelpTest)
#include "help_test.moc"

// The windows and dialogs on small screens at large scales, where designed
// places lie below the bottom edge and designed sizes are taller than the
// screen: every window of the program, and every dialog with its name field
// and buttons, opens inside the screen's available area, the main strip keeps
// its size rules, and the About box's icons are still shown pixel for pixel.
// Each screen of the table runs in a process of its own (a copy of this
// program), since the platform's screen is fixed when the application starts.
#include "common/childprocess.h"
#include "platform/helpviewer.h"
#include "platform/qtcommondialog.h"
#include "platform/qtfolderbrowser.h"
#include "platform/qtmsgbox.h"
#include "platform/runerror.h"
#include "ui/abouticons.h"
#include "ui/form1.h"
#include "ui/form3.h"
#include "ui/form4.h"
#include "ui/form5.h"
#include "ui/pixelblocks.h"
#include "ui/scriptedwindow.h"
#include "ui/tracklistview.h"
#include "ui/windows_fixtures.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTemporaryFile>
#include <QTest>
#include <QWindow>
#include <string>
#include <vector>

namespace {

struct Screen
{
    const char *name;
    int width, height;       // device pixels
    int logicalDpi;          // 96 at scale 1
    const char *scaleFactor; // QT_SCALE_FACTOR, or nullptr
    QSize available;         // device-independent pixels
    qreal ratio;             // device pixels per device-independent pixel
};

const Screen kScreens[] = {
    {"1280x720 at 192 dpi", 1280, 720, 192, nullptr, {640, 360}, 2.0},
    {"1280x720 at QT_SCALE_FACTOR=2", 1280, 720, 96, "2", {640, 360}, 2.0},
    {"1280x800 at QT_SCALE_FACTOR=2", 1280, 800, 96, "2", {640, 400}, 2.0},
    {"1920x1200 at QT_SCALE_FACTOR=3", 1920, 1200, 96, "3", {640, 400}, 3.0},
};

const Screen *g_screen = nullptr;

QString rectText(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// True once w's frame lies inside the available area (it is moved in after
// it shows); says where it is otherwise.
bool insideTheScreen(QWidget *w)
{
    const QRect available = w->screen()->availableGeometry();
    if (!QTest::qWaitFor([&] { return available.contains(w->frameGeometry()); })) {
        qWarning("%s at %s, available %s", w->metaObject()->className(),
                 qPrintable(rectText(w->frameGeometry())), qPrintable(rectText(available)));
        return false;
    }
    return true;
}

} // namespace

class SmallScreenTest : public QObject
{
    Q_OBJECT
private slots:
    void theScreenIsSmallAndScaled();
    void mainWindowIsMovedOntoTheScreen();
    void listWindowsAboutBoxAndHelpOpenInsideTheScreen();
    void messageBoxOpensInsideTheScreen();
    void fileDialogsOpenInsideTheScreen_data();
    void fileDialogsOpenInsideTheScreen();
    void folderChooserOpensInsideTheScreen();
    void aboutIconsArePixelForPixel();
};

void SmallScreenTest::theScreenIsSmallAndScaled()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    QCOMPARE(screen->geometry(), QRect(QPoint(0, 0), g_screen->available));
    QCOMPARE(screen->devicePixelRatio(), g_screen->ratio);
}

void SmallScreenTest::mainWindowIsMovedOntoTheScreen()
{
    ScriptedWindow window;
    Form1 &form = *window.form;
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QRect available = form.screen()->availableGeometry();
    QVERIFY2(available.contains(form.frameGeometry()), qPrintable(rectText(form.frameGeometry())));
    // Moved up, not elsewhere: still at its designed distance from the left,
    // and near the bottom edge (by the frame the move had to guess).
    QCOMPARE(form.geometry().x(), 540 / 15);
    QVERIFY(form.frameGeometry().bottom() >= available.bottom() - 30);
    // The size rules hold as on any screen.
    QCOMPARE(form.Width(), StripGeometry::kSnapWidthTwips);
    QCOMPARE(form.Height(), StripGeometry::kSnapHeightTwips);
}

void SmallScreenTest::listWindowsAboutBoxAndHelpOpenInsideTheScreen()
{
    ScriptedWindow window;
    Form1 &form = *window.form;
    for (int32_t i = 1; i <= 40; ++i)
        window.lists.strQueue.write(i, QStringLiteral("/music/%1.mp3").arg(i));
    window.lists.setLngQueueCount(40);
    ScriptedPlayer player;
    Form3State state;
    // Twice each: a window shown again is placed again.
    for (int showing = 0; showing < 2; ++showing) {
        Form3 queue(window.lists, player, state, &form);
        queue.show();
        QVERIFY(QTest::qWaitForWindowExposed(&queue));
        QVERIFY(insideTheScreen(&queue));
        // Its list still fills it.
        QCOMPARE(queue.ListView1()->size(), queue.size());

        Form4 playlist(window.lists, &form);
        playlist.show();
        QVERIFY(QTest::qWaitForWindowExposed(&playlist));
        QVERIFY(insideTheScreen(&playlist));

        Form5 about(AppInfo::current(), &form);
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        QVERIFY(insideTheScreen(&about));
    }

    // The help viewer: taller than the screen as designed.
    HelpWindowViewer help;
    help.showContents(&form, QStringLiteral(VEXA_SOURCE_DIR "/data/Vexa.hlp"));
    HelpWindow *w = help.window();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QVERIFY(insideTheScreen(w));
    QVERIFY(!w->text().isEmpty());
    // Closed, moved away and opened again with F1: inside again.
    w->close();
    w->move(form.screen()->availableGeometry().bottomRight());
    help.showContents(&form, QStringLiteral(VEXA_SOURCE_DIR "/data/Vexa.hlp"));
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QVERIFY(insideTheScreen(w));
}

void SmallScreenTest::messageBoxOpensInsideTheScreen()
{
    // The message box over the strip, which sits at the bottom of the screen;
    // a long path as its text.
    ScriptedWindow window;
    Form1 &form = *window.form;
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QtMsgBox box;
    box.setOwner(&form);
    bool inside = false;
    whenModalShows([&](QWidget *w) {
        inside = insideTheScreen(w);
        w->close();
    });
    box.show(QStringLiteral("ファイルを開くのに失敗しました\n/music/") +
             QString(60, QLatin1Char('x')) + QStringLiteral(".mp3"));
    QVERIFY(inside);
}

namespace {

// Every one of the widgets lies inside the screen's available area, where a
// user can reach it.
bool allInsideTheScreen(const QList<QWidget *> &widgets)
{
    bool inside = true;
    for (QWidget *w : widgets) {
        const QRect available = w->screen()->availableGeometry();
        const QRect at(w->mapToGlobal(QPoint(0, 0)), w->size());
        if (!w->isVisible() || !available.contains(at)) {
            qWarning("%s %s at %s, available %s", w->metaObject()->className(),
                     qPrintable(w->objectName()), qPrintable(rectText(at)),
                     qPrintable(rectText(available)));
            inside = false;
        }
    }
    return inside;
}

// What a user of a file dialog works with: the file name field, the file
// type box and the buttons.
QList<QWidget *> fileDialogControls(QFileDialog *dialog)
{
    QList<QWidget *> controls;
    controls << dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))
             << dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
    for (QAbstractButton *b : dialog->findChild<QDialogButtonBox *>()->buttons())
        controls << b;
    return controls;
}

} // namespace

void SmallScreenTest::fileDialogsOpenInsideTheScreen_data()
{
    QTest::addColumn<bool>("save");
    QTest::addColumn<QString>("filter");
    QTest::newRow("open (Ctrl+O)") << false << QStringLiteral("MP3ファイル(*.mp3) |*.mp3|");
    QTest::newRow("open playlist (Ctrl+P)")
        << false << QStringLiteral("MP3プレイリスト(*.m3u) |*.m3u|");
    QTest::newRow("save playlist") << true << QStringLiteral("MP3プレイリスト(*.m3u) |*.m3u|");
}

void SmallScreenTest::fileDialogsOpenInsideTheScreen()
{
    QFETCH(bool, save);
    QFETCH(QString, filter);
    // Over the strip at the bottom of the screen, as the menu opens it.
    ScriptedWindow window;
    Form1 &form = *window.form;
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QtCommonDialog dialog(&form);
    dialog.Filter = filter;
    dialog.InitDir = QStringLiteral(VEXA_SOURCE_DIR);
    bool inside = false;
    bool usable = false;
    whenModalShows([&](QWidget *w) {
        auto *files = qobject_cast<QFileDialog *>(w);
        inside = files && insideTheScreen(files);
        usable = files && allInsideTheScreen(fileDialogControls(files));
        w->close();
    });
    try {
        if (save)
            dialog.ShowSave();
        else
            dialog.ShowOpen();
    } catch (const RunError &) {
    }
    QVERIFY(inside);
    QVERIFY(usable);
}

void SmallScreenTest::folderChooserOpensInsideTheScreen()
{
    ScriptedWindow window;
    Form1 &form = *window.form;
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QtFolderBrowser chooser(&form);
    bool inside = false;
    bool usable = false;
    int rows = 0;
    whenModalShows([&](QWidget *w) {
        inside = insideTheScreen(w);
        auto *files = w->findChild<QFileDialog *>();
        usable = files && allInsideTheScreen(fileDialogControls(files)
                                             << w->findChild<QLabel *>(QStringLiteral("title")));
        // The folder list shows enough folders to choose among (left to
        // Qt, two).
        if (auto *list =
                files ? files->findChild<QAbstractItemView *>(QStringLiteral("treeView")) : nullptr)
            rows = list->viewport()->height() / std::max(1, list->sizeHintForRow(0));
        w->close();
    });
    chooser.chooseFolder(
        QStringLiteral("MP3ファイルがあるフォルダ（でなくてもかまわない）\r\nを指定してください"));
    QVERIFY(inside);
    QVERIFY(usable);
    QVERIFY2(rows >= 5, qPrintable(QString::number(rows)));
}

void SmallScreenTest::aboutIconsArePixelForPixel()
{
    Form5 form(AppInfo::current());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.Image1()->devicePixelRatio(), g_screen->ratio);
    QCOMPARE(pixelBlockMismatch(form.Image1(), programIconImage()), QString());
    QCOMPARE(pixelBlockMismatch(form.Image2(), aboutSecondIconImage()), QString());
}

namespace {

// One screen: this process's platform is that screen.
int runOn(const Screen &screen, int argc, char **argv)
{
    g_screen = &screen;
    // The offscreen platform's screen, described before the application
    // starts; the file must live until then.
    QTemporaryFile config(QStringLiteral("smallscreen-XXXXXX.json"));
    if (!config.open())
        return 2;
    config.write(QStringLiteral(R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": %1,
                    "height": %2, "logicalDpi": %3, "logicalBaseDpi": 96}]})")
                     .arg(screen.width)
                     .arg(screen.height)
                     .arg(screen.logicalDpi)
                     .toUtf8());
    config.flush();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName().toLocal8Bit());
    if (screen.scaleFactor)
        qputenv("QT_SCALE_FACTOR", screen.scaleFactor);
    else
        qunsetenv("QT_SCALE_FACTOR");
    QApplication app(argc, argv);
    std::printf("=== %s\n", screen.name);
    SmallScreenTest test;
    return QTest::qExec(&test, argc, argv);
}

} // namespace

int main(int argc, char **argv)
{
    // A copy of this program started for one screen of the table.
    if (const char *which = std::getenv("VEXA_SMALLSCREEN"))
        return runOn(kScreens[std::atoi(which)], argc, argv);

    int failed = 0;
    for (size_t i = 0; i < std::size(kScreens); ++i) {
        ChildProcess child;
        std::vector<std::string> args(argv + 1, argv + argc);
        if (!child.start("/proc/self/exe", args, {"VEXA_SMALLSCREEN=" + std::to_string(i)})) {
            std::fprintf(stderr, "could not start the test for %s\n", kScreens[i].name);
            return 2;
        }
        const int status = child.waitForExit(std::chrono::minutes(5));
        const QByteArray out = child.output();
        std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
        if (status != 0) {
            std::printf("FAIL   : %s (exit status %d)\n", kScreens[i].name, status);
            ++failed;
        }
    }
    return failed;
}

#include "smallscreen_test.moc"

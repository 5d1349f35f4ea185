// The windows on a small screen at twice the scale (1280 x 720 device pixels,
// 640 x 360 in layout pixels), where the main window's designed place lies
// below the bottom edge: the strip is moved onto the screen, and the About
// box's icons are still shown pixel for pixel.
#include "ui/abouticons.h"
#include "ui/form1.h"
#include "ui/form5.h"
#include "ui/pixelblocks.h"
#include "ui/scriptedwindow.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QTemporaryFile>
#include <QTest>
#include <QWindow>

class SmallScreenTest : public QObject
{
    Q_OBJECT
private slots:
    void theScreenIsSmallAndScaled();
    void mainWindowIsMovedOntoTheScreen();
    void aboutIconsArePixelForPixel();
};

void SmallScreenTest::theScreenIsSmallAndScaled()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    QCOMPARE(screen->geometry(), QRect(0, 0, 640, 360));
    QCOMPARE(screen->devicePixelRatio(), 2.0);
}

void SmallScreenTest::mainWindowIsMovedOntoTheScreen()
{
    ScriptedWindow window;
    Form1 &form = *window.form;
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QRect available = form.screen()->availableGeometry();
    QVERIFY2(available.contains(form.frameGeometry()),
             qPrintable(QStringLiteral("%1,%2 %3x%4")
                            .arg(form.frameGeometry().x())
                            .arg(form.frameGeometry().y())
                            .arg(form.frameGeometry().width())
                            .arg(form.frameGeometry().height())));
    // Moved up, not elsewhere: still at its designed distance from the left,
    // and near the bottom edge (by the frame the move had to guess).
    QCOMPARE(form.geometry().x(), 540 / 15);
    QVERIFY(form.frameGeometry().bottom() >= available.bottom() - 30);
    // The size rules hold as on any screen.
    QCOMPARE(form.Width(), StripGeometry::kSnapWidthTwips);
    QCOMPARE(form.Height(), StripGeometry::kSnapHeightTwips);
}

void SmallScreenTest::aboutIconsArePixelForPixel()
{
    Form5 form(AppInfo::current());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.Image1()->devicePixelRatio(), 2.0);
    QCOMPARE(pixelBlockMismatch(form.Image1(), programIconImage()), QString());
    QCOMPARE(pixelBlockMismatch(form.Image2(), aboutSecondIconImage()), QString());
}

int main(int argc, char **argv)
{
    // The offscreen platform's screen, described before the application
    // starts; the file must live until then.
    QTemporaryFile config(QStringLiteral("smallscreen-XXXXXX.json"));
    if (!config.open())
        return 2;
    config.write(R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": 1280,
                    "height": 720, "logicalDpi": 192, "logicalBaseDpi": 96}]})");
    config.flush();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName().toLocal8Bit());
    QApplication app(argc, argv);
    SmallScreenTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "smallscreen_test.moc"

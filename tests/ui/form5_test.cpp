/*
 * Checks the About box: its version text, window frame, control positions and icons. The program
 * has two modes, chosen in main(): normally it runs the tests, but with kPrintVersionEnv set it
 * prints the version label and exits. The renaming test relies on this by copying its own
 * executable under another name, starting the copy with the variable set and comparing what it
 * prints. Label 1 carries the version text in both modes, and versionText() from the program under
 * test gives the expected string.
 */
#include "common/childprocess.h"
#include "platform/twips.h"
#include "ui/abouticons.h"
#include "ui/form5.h"
#include "ui/pixelblocks.h"

#include <chrono>
#include <cstdio>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Set in a copy of this program that only prints the About box's version
// label, so that a test can run the box under another executable name.
const char *const kPrintVersionEnv = "VEXA_TEST_PRINT_ABOUT_VERSION";

// Reads the label from a form that is never shown. The text goes out as UTF-8 with no newline
// after it, so the parent process can compare the whole output.
int printAboutVersion()
{
    Form5 form(AppInfo::current());
    std::fputs(form.Label1(1)->text().toUtf8().constData(), stdout);
    return 0;
}

} // namespace

class Form5Test : public QObject
{
    Q_OBJECT

private slots:
    void versionText_data();
    void versionText();
    void runningProgramsNumbers();
    void renamedExecutableShowsItsName_data();
    void renamedExecutableShowsItsName();
    void layout();
    void sameTextAtEveryShowing();
    void iconsAre16x16InSixteenColours();
    void iconsAreShownPixelForPixel();
};

void Form5Test::versionText_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<int>("revision");
    QTest::addColumn<QString>("text");

    QTest::newRow("1.01.0005 has no leading zeros") << "vexa" << 1 << 1 << 5 << "vexa  1.1.5";
    QTest::newRow("zeros stay single digits") << "vexa" << 1 << 0 << 0 << "vexa  1.0.0";
    QTest::newRow("all zero") << "vexa" << 0 << 0 << 0 << "vexa  0.0.0";
    QTest::newRow("zeros inside numbers are kept") << "vexa" << 10 << 0 << 20 << "vexa  10.0.20";
    QTest::newRow("a Japanese name") << "再生くん" << 2 << 3 << 4 << "再生くん  2.3.4";
}

void Form5Test::versionText()
{
    QFETCH(QString, name);
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(int, revision);
    QFETCH(QString, text);

    AppInfo info;
    info.exeName = name;
    info.major = major;
    info.minor = minor;
    info.revision = revision;
    // The leading :: is needed: inside the class the plain name means the test slot, which hides
    // the free function.
    QCOMPARE(::versionText(info), text);
    Form5 form(info);
    QCOMPARE(form.Label1(1)->text(), text);
}

void Form5Test::runningProgramsNumbers()
{
    const AppInfo info = AppInfo::current();
    // Ties the test to its build target: under another executable name this comparison fails.
    QCOMPARE(info.exeName, QStringLiteral("ui_form5_test"));
    QCOMPARE(info.path, QCoreApplication::applicationDirPath());
    QCOMPARE(info.major, VEXA_VERSION_MAJOR);
    QCOMPARE(info.minor, VEXA_VERSION_MINOR);
    QCOMPARE(info.revision, VEXA_VERSION_PATCH);
}

void Form5Test::renamedExecutableShowsItsName_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("shownName");
    QTest::newRow("plain name") << "myplayer"
                                << "myplayer";
    QTest::newRow("extension dropped") << "プレーヤー.bin"
                                       << "プレーヤー";
}

void Form5Test::renamedExecutableShowsItsName()
{
    QFETCH(QString, fileName);
    QFETCH(QString, shownName);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString copy = dir.filePath(fileName);
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
    // The copy is started as a program, so its owner needs the right to execute it as well as to
    // read it.
    QVERIFY(QFile::setPermissions(copy, QFile::ReadOwner | QFile::ExeOwner));

    ChildProcess child;
    // Without the variable the copy would run the whole suite, this test included, and start
    // further copies. The offscreen platform lets it build its widgets with no display.
    QVERIFY(child.start(copy.toStdString(), {},
                        {std::string(kPrintVersionEnv) + "=1", "QT_QPA_PLATFORM=offscreen"}));
    QCOMPARE(child.waitForExit(std::chrono::seconds(60)), 0);
    QCOMPARE(QString::fromUtf8(child.output()), QStringLiteral("%1  %2.%3.%4")
                                                    .arg(shownName)
                                                    .arg(VEXA_VERSION_MAJOR)
                                                    .arg(VEXA_VERSION_MINOR)
                                                    .arg(VEXA_VERSION_PATCH));
}

void Form5Test::layout()
{
    QWidget owner;
    // The owner needs a native window of its own. Without one, owner.windowHandle() would be null
    // and the transientParent() comparison below could pass on two nulls.
    owner.show();
    Form5 form(AppInfo::current(), &owner);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QCOMPARE(form.windowTitle(), QStringLiteral("バージョン情報"));
    const Qt::WindowFlags flags = form.windowFlags();
    // Window types share bits, Qt::Dialog containing the bit of Qt::Window, so the type is masked
    // out and compared whole instead of being tested as a flag.
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Dialog);
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowContextHelpButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!form.windowIcon().isNull());
    // Fixed frame; placed where it was laid out, not centred.
    QCOMPARE(form.minimumSize(), form.maximumSize());
    // Left, top, width and height in twips. geometry() leaves out the window frame, so this is the
    // client area.
    QCOMPARE(form.geometry(), twipsRect(3120, 1530, 3615, 855));
    // A dialog over the main window, so the taskbar leaves it out.
    QVERIFY(form.windowHandle());
    QCOMPARE(form.windowHandle()->transientParent(), owner.windowHandle());

    const struct
    {
        QLabel *control;
        QRect twips;
    } places[] = {
        {form.Image1(), {240, 180, 480, 480}},
        {form.Label1(1), {900, 240, 1935, 195}},
        {form.Label1(0), {900, 480, 1935, 195}},
        {form.Image2(), {2880, 180, 480, 480}},
    };
    for (const auto &p : places)
        QCOMPARE(p.control->geometry(),
                 twipsRect(p.twips.x(), p.twips.y(), p.twips.width(), p.twips.height()));
    QCOMPARE(form.Label1(0)->text(), Form5::kFixedLine);
    QVERIFY(form.Image1()->hasScaledContents());
    QVERIFY(form.Image2()->hasScaledContents());
    // findChildren() searches the whole tree below the form, so the four controls compared above
    // have to be its only widgets.
    QCOMPARE(form.findChildren<QWidget *>().size(), 4);
}

void Form5Test::sameTextAtEveryShowing()
{
    QStringList shown;
    for (int i = 0; i < 2; ++i) {
        // Queued before showAboutBox(), which blocks: the timer fires in the event loop the box
        // runs, when the box is the active modal widget. close() then ends that loop and lets the
        // call return.
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<Form5 *>(QApplication::activeModalWidget());
            QVERIFY(box);
            shown.append(box->Label1(1)->text());
            box->close();
        });
        showAboutBox(nullptr);
    }
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown.at(0), ::versionText(AppInfo::current()));
    QCOMPARE(shown.at(1), shown.at(0));
}

void Form5Test::iconsAre16x16InSixteenColours()
{
    const QVector<QRgb> colours = iconPalette16();
    const QSet<QRgb> palette(colours.cbegin(), colours.cend());
    // A set drops repeats, so the palette must hold 16 different colours.
    QCOMPARE(palette.size(), 16);
    const QImage program = programIconImage();
    const QImage second = aboutSecondIconImage();
    for (const QImage &icon : {program, second}) {
        QCOMPARE(icon.size(), QSize(16, 16));
        // Collects the colours of pixels that are not fully transparent. Alpha is part of each
        // value, so a half-transparent red does not match an opaque red in the palette.
        QSet<QRgb> used;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                if (qAlpha(icon.pixel(x, y)) != 0)
                    used.insert(icon.pixel(x, y));
        // At least three colours, so that a blank or one-coloured picture does not pass.
        QVERIFY(used.size() >= 3);
        QVERIFY(palette.contains(used));
    }
    QVERIFY(program != second);
}

void Form5Test::iconsAreShownPixelForPixel()
{
    Form5 form(AppInfo::current());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // An empty string means no mismatch; otherwise the failure message names the first wrong
    // screen pixel. Each screen pixel is mapped back by integer division: in a widget 32 pixels
    // wide, column 31 stands on picture column 31 * 16 / 32 = 15.
    QCOMPARE(pixelBlockMismatch(form.Image1(), programIconImage()), QString());
    QCOMPARE(pixelBlockMismatch(form.Image2(), aboutSecondIconImage()), QString());
}

int main(int argc, char **argv)
{
    // Created before either mode is chosen, since printAboutVersion() builds a widget too and
    // widgets need a QApplication.
    QApplication app(argc, argv);
    // Only the presence of the variable counts, not its value.
    if (qEnvironmentVariableIsSet(kPrintVersionEnv))
        return printAboutVersion();
    Form5Test test;
    return QTest::qExec(&test, argc, argv);
}

#include "form5_test.moc"

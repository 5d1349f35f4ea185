// The main window: its menu tree, controls, start-up, size rules, the seek
// bar's and volume slider's events, shutdown and the error boundary, driven
// with a scripted decoder and scripted dialogs.
#include "platform/twips.h"
#include "ui/buttonpictures.h"
#include "ui/form1.h"
#include "ui/scriptedwindow.h"

#include <memory>
#include <QApplication>
#include <QDialog>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace {

using Harness = ScriptedWindow;

// PortableText spells keys the same way in every locale, so the result can be compared with plain
// strings such as "Ctrl+O". An action with no shortcut gives an empty string.
QString shortcutText(const QAction *a)
{
    return a->shortcut().toString(QKeySequence::PortableText);
}

} // namespace

// Qt Test calls each private slot as one test, except that a slot whose name ends in _data runs
// first and supplies the rows for its partner. Test bodies build their own windows, so controls
// and recorded decoder calls don't carry over from one test to the next. The application font is
// shared by all of them, and a test that changes it has to put it back.
class Form1Test : public QObject
{
    Q_OBJECT
private slots:
    void menuTreeHasItsCaptionsShortcutsAndOrder();
    void menuBarShowsEveryItemAtTheDesignedWidth_data();
    void menuBarShowsEveryItemAtTheDesignedWidth();
    void controlsHaveTheirPlacesAndTabOrder();
    void buttonPicturesAreSharpAtEveryScale();
    void startUpShowsTheWindowStoppedWithTheRuleDrawn();
    void resizingKeepsTheStripAndStretchesOnlyTheSeekBar();
    void sizeLimitsAreTheBandPlusTheMenuBar();
    void minimizedRunsNoRulesAndRestoringDoes();
    void maximizingLeavesTheStripAtItsSize();
    void buttonsRunTheTransportCommandWithTheirIndex();
    void seekBarActsOnPressAndReleaseAnywhere();
    void volumeSliderSendsUserMovesOnly();
    void endingStopsFreesAndRunsNothingMore_data();
    void endingStopsFreesAndRunsNothingMore();
    void errorsEndTheHandlerOnly();
    void throughTheMenuBar();
};

void Form1Test::menuTreeHasItsCaptionsShortcutsAndOrder()
{
    // With false the harness leaves Form_Load to the test. The menu tree must already be complete
    // from construction alone, which is why nothing is loaded here.
    Harness h(false);
    Form1 &f = *h.form;
    struct Item
    {
        const char *name;
        QString caption;
        const char *shortcut;
    };
    // The sizes are compared first because a failed QCOMPARE returns from the lambda, which keeps
    // the indexing below within both lists. That return leaves only the lambda: the test body goes
    // on to its next check, though the failure is already recorded.
    auto check = [](const QList<QAction *> &actions, const std::vector<Item> &want) {
        QCOMPARE(actions.size(), qsizetype(want.size()));
        for (size_t i = 0; i < want.size(); ++i) {
            const QAction *a = actions[qsizetype(i)];
            // An entry that opens a menu is represented by the menu's own action, so the name to
            // compare is the one set on the QMenu. A plain entry carries its name itself.
            const QString name = a->menu() ? a->menu()->objectName() : a->objectName();
            QCOMPARE(name, QLatin1String(want[i].name));
            // A separator is written as "-" in the expected table. Only its name and kind count,
            // so the caption and shortcut comparisons are skipped for it.
            if (a->isSeparator()) {
                QCOMPARE(want[i].caption, QStringLiteral("-"));
                continue;
            }
            QCOMPARE(a->text(), want[i].caption);
            QCOMPARE(shortcutText(a), QLatin1String(want[i].shortcut));
            // An entry that opens a submenu must not have a shortcut; only entries that run a
            // command may.
            QVERIFY2(a->menu() == nullptr || a->shortcut().isEmpty(), want[i].name);
        }
    };
    // The order is the order on screen. k2 is a caption of blanks that takes up room between the
    // first menu and the time, and it is disabled so that it can't be chosen.
    check(f.menuBar()->actions(), {{"menu_file", QStringLiteral("ファイル(&F)"), ""},
                                   {"k2", QStringLiteral("        "), ""},
                                   {"menu_nowtime", QStringLiteral("##:##/##:##"), ""},
                                   {"menu_playlist", QStringLiteral("再生リスト(&L)"), ""},
                                   {"menu_editingplaylist", QStringLiteral("プレイリスト(&P)"), ""},
                                   {"menu_help", QStringLiteral("ヘルプ(&H)"), ""}});
    check(f.menu_file->actions(),
          {{"menu_open", QStringLiteral("開く(&O)"), "Ctrl+O"},
           {"menu_openfolder", QStringLiteral("フォルダから開く(&D)"), "Ctrl+F"},
           {"k3", QStringLiteral("-"), ""},
           {"menu_playlistnew", QStringLiteral("新規作成(&N)"), ""},
           {"menu_playlistopen", QStringLiteral("プレイリストを開く(&P)"), "Ctrl+P"},
           {"menu_overwrite", QStringLiteral("上書き保存(&O)"), "Ctrl+S"},
           {"menu_playlistsave", QStringLiteral("名前を付けて保存(&S)"), ""},
           {"k1", QStringLiteral("-"), ""},
           {"menu_end", QStringLiteral("終了(&X)"), ""}});
    check(f.menu_help->actions(), {{"menu_showhelp", QStringLiteral("目次(&T)"), "F1"},
                                   {"k4", QStringLiteral("-"), ""},
                                   {"menu_version", QStringLiteral("バージョン情報(&A)"), ""}});
    QVERIFY(!f.k2->isEnabled());
    QVERIFY(f.menu_nowtime->isEnabled());
    // These two sit in the bar like menus but have none attached, so choosing one triggers its
    // action directly instead of dropping a list.
    QVERIFY(f.menu_playlist->menu() == nullptr);
    QVERIFY(f.menu_editingplaylist->menu() == nullptr);
    // Every item can be found by its name.
    for (const char *name :
         {"menu_open", "menu_end", "k1", "k2", "k3", "k4", "menu_nowtime", "menu_version"})
        QVERIFY2(f.findChild<QAction *>(QLatin1String(name)), name);
}

void Form1Test::menuBarShowsEveryItemAtTheDesignedWidth_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<qreal>("points");
    QTest::addColumn<QString>("time");
    // The desktop's menu font: the toolkit's default, and the CJK font
    // desktops set, at the sizes they use.
    const struct
    {
        const char *family;
        qreal points;
    } fonts[] = {
        {"", 0}, {"Noto Sans CJK JP", 9}, {"Noto Sans CJK JP", 10.5}, {"Noto Sans CJK JP", 12}};
    // Four fonts with three time texts give twelve rows, from the shortest text to one with
    // three-digit minutes. The row name joins all three values, for example "Noto Sans CJK JP 10.5
    // 0:00", so that a failing combination can be told from the output.
    for (const auto &f : fonts)
        for (const char *time : {"0:00", "00:00/59:59", "100:00/100:00"})
            QTest::addRow("%s %g %s", *f.family ? f.family : "default", f.points, time)
                << QString::fromLatin1(f.family) << f.points << QString::fromLatin1(time);
}

void Form1Test::menuBarShowsEveryItemAtTheDesignedWidth()
{
    QFETCH(QString, family);
    QFETCH(qreal, points);
    QFETCH(QString, time);
    const QFont appFont = QApplication::font();
    // A failed check returns early from the test, so the font is restored by a destructor and not
    // by a last statement. It is declared before the harness and therefore destroyed after it: the
    // window is gone before the application font changes back.
    struct Restore
    {
        QFont font;
        ~Restore() { QApplication::setFont(font); }
    } restore{appFont};
    if (!family.isEmpty())
        QApplication::setFont(QFont(family, int(points)));
    // The QFont constructor above takes whole points, so 10.5 arrives there as 10. The fractional
    // size is set here on a copy of the font, which is then installed again. A row with 0 points
    // keeps the default size.
    if (points > 0) {
        QFont f = QApplication::font();
        f.setPointSizeF(points);
        QApplication::setFont(f);
    }

    Harness h;
    Form1 &f = *h.form;
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QCOMPARE(f.Width(), StripGeometry::kSnapWidthTwips);
    f.menu_nowtime->setText(time);
    QMenuBar *bar = f.menuBar();
    // An item counts as visible when it has a real rectangle, lies wholly inside the bar, and is
    // what a hit test at its centre finds. A visible tool button would be the one QMenuBar shows
    // when items don't fit, so it also means failure.
    auto allInSight = [&] {
        for (QAction *a : bar->actions()) {
            const QRect r = bar->actionGeometry(a);
            if (r.isEmpty() || !bar->rect().contains(r) || bar->actionAt(r.center()) != a)
                return false;
        }
        for (const QWidget *button : bar->findChildren<QToolButton *>())
            if (button->isVisible())
                return false;
        return true;
    };
    // The layout may settle only after further events have run, so the condition is polled instead
    // of checked once.
    QTRY_VERIFY(allInSight());
    // The last item opens its menu from a click.
    QTest::mouseClick(bar, Qt::LeftButton, {},
                      bar->actionGeometry(f.menu_help->menuAction()).center());
    QTRY_VERIFY(f.menu_help->isVisible());
    f.menu_help->close();
    // Readable: the fitted font is never tiny.
    QVERIFY(QFontInfo(bar->font()).pointSizeF() >= 6.0);
    // The size rules hold with the bar as fitted.
    QVERIFY(f.Height() >= StripGeometry::kMinHeightTwips &&
            f.Height() <= StripGeometry::kMaxHeightTwips);

    // The desktop's font grows while the program runs: fitted again.
    QApplication::setFont(QFont(QStringLiteral("Noto Sans CJK JP"), 13));
    // Waiting for the new family first matters: the bar could still satisfy allInSight with its
    // old font, and the next check would then prove nothing about the refitting.
    QTRY_COMPARE(bar->font().family(), QStringLiteral("Noto Sans CJK JP"));
    QTRY_VERIFY(allInSight());
    QTRY_VERIFY(f.Height() >= StripGeometry::kMinHeightTwips &&
                f.Height() <= StripGeometry::kMaxHeightTwips);
}

void Form1Test::controlsHaveTheirPlacesAndTabOrder()
{
    Harness h;
    Form1 &f = *h.form;
    const struct
    {
        QWidget *w;
        QRect twips;
    } cases[] = {
        {f.Command1[0], {60, 360, 555, 315}},   {f.Command1[1], {660, 360, 555, 315}},
        {f.Command1[2], {1260, 360, 555, 315}}, {f.Command1[3], {1860, 360, 555, 315}},
        {f.Command1[4], {2460, 360, 555, 315}}, {f.Command2, {3060, 360, 555, 315}},
        {f.Slider2, {3600, 360, 1620, 255}},
    };
    // The table is in twips and the widgets are in pixels, at 15 twips to the pixel. Command1[1]
    // at 660, 360 with size 555 by 315 must come out at 44, 24 with size 37 by 21.
    for (const auto &c : cases)
        QCOMPARE(c.w->geometry(),
                 twipsRect(c.twips.x(), c.twips.y(), c.twips.width(), c.twips.height()));
    // The seek bar spans the client width.
    QCOMPARE(f.Slider1->geometry(), QRect(0, 4, f.centralWidget()->width(), 17));
    // The designed width of 6225 twips is 415 pixels for the whole window; taking off 8 pixels of
    // frame leaves the 407 of the client area.
    QCOMPARE(f.centralWidget()->size(), QSize(407, 48));
    QCOMPARE(f.centralWidget()->mapToGlobal(QPoint(0, 0)), QPoint(36, 405));

    // With no track loaded the seek bar still has a range of one step, from 0 to 1, so its minimum
    // and maximum differ.
    QCOMPARE(f.Slider1->minimum(), 0);
    QCOMPARE(f.Slider1->maximum(), 1);
    QCOMPARE(f.Slider1->pageStep(), 10);
    QCOMPARE(f.Slider2->maximum(), 100);
    QCOMPARE(f.Slider2->pageStep(), 5);
    QCOMPARE(f.Timer1->interval(), 100);
    QVERIFY(!(f.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(f.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!f.windowIcon().isNull());
    QVERIFY(!f.windowIcon().pixmap(QSize(16, 16), 1.0).isNull());
    QCOMPARE(f.windowTitle(), QStringLiteral("Vexa"));
    for (QPushButton *b : {f.Command1[0], f.Command1[4], f.Command2}) {
        QVERIFY(b->text().isEmpty());
        QCOMPARE(b->iconSize(), kButtonPictureSize);
    }

    // Each widget must be the direct successor of the one before it. Another widget slipped in
    // between breaks the chain and fails here, even if it could never take the focus.
    const QWidget *order[] = {f.Slider1,     f.Command1[0], f.Command1[1], f.Command1[2],
                              f.Command1[3], f.Command1[4], f.Command2,    f.Slider2};
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        QCOMPARE(order[i]->nextInFocusChain(), order[i + 1]);
}

void Form1Test::buttonPicturesAreSharpAtEveryScale()
{
    // Design points: (x, y) inside the symbol, and one just outside an edge.
    const struct
    {
        ButtonPicture picture;
        QPoint inside, outside;
    } cases[] = {
        {ButtonPicture::Play, {10, 7}, {8, 7}},    {ButtonPicture::Pause, {9, 5}, {11, 5}},
        {ButtonPicture::Stop, {15, 10}, {16, 10}}, {ButtonPicture::Previous, {16, 7}, {18, 7}},
        {ButtonPicture::Next, {7, 7}, {5, 7}},     {ButtonPicture::AddToPlaylist, {12, 2}, {12, 5}},
    };
    const QColor face = kButtonPictureFace;
    for (const auto &c : cases) {
        const QIcon icon = buttonPicture(c.picture);
        // At scale 3 the design point (10, 7) covers device pixels 30 to 32 across and 21 to 23
        // down, and the sample is taken at (31, 22), the middle of that block. At scale 1 the
        // offset is 0, and the design point itself is read.
        for (int scale : {1, 2, 3}) {
            // Converting to RGB32 drops the alpha channel, so the sampled colours can be compared
            // exactly with opaque ones.
            const QImage img = icon.pixmap(kButtonPictureSize, qreal(scale))
                                   .toImage()
                                   .convertToFormat(QImage::Format_RGB32);
            QCOMPARE(img.size(), kButtonPictureSize * scale);
            QCOMPARE(img.pixelColor(0, 0), face);
            QCOMPARE(img.pixelColor(img.width() - 1, img.height() - 1), face);
            // Each design pixel maps onto whole device pixels: inside is pure
            // black, outside pure face colour.
            const QPoint in = c.inside * scale + QPoint(scale / 2, scale / 2);
            const QPoint out = c.outside * scale + QPoint(scale / 2, scale / 2);
            QCOMPARE(img.pixelColor(in), QColor(Qt::black));
            QCOMPARE(img.pixelColor(out), face);
        }
        // A disabled picture must look different inside the symbol while its background keeps the
        // face colour, so that only the symbol changes when a button is switched off.
        const QImage disabled = icon.pixmap(kButtonPictureSize, 1.0, QIcon::Disabled)
                                    .toImage()
                                    .convertToFormat(QImage::Format_RGB32);
        QVERIFY(disabled.pixelColor(c.inside) != QColor(Qt::black));
        QCOMPARE(disabled.pixelColor(0, 0), face);
    }
}

void Form1Test::startUpShowsTheWindowStoppedWithTheRuleDrawn()
{
    Harness h(false);
    Form1 &f = *h.form;
    // The two values differ on purpose: the slider has to show the first, 40, and not the second
    // or a mean. They are set before Form_Load because that is where the volume is read.
    h.decoder.volumeFirst = 40;
    h.decoder.volumeSecond = 41;
    f.Form_Load();
    QVERIFY(f.isVisible());
    // The whole list is compared, so the order counts as well: the decoder is initialised before
    // its options are set and before its volume is read. An extra call fails too.
    QCOMPARE(h.decoder.calls, (QStringList{"init", "option 20 10 5 0", "getVolume"}));
    QCOMPARE(f.Slider2->value(), 40);
    QCOMPARE(f.menu_nowtime->text(), QStringLiteral("0:00"));
    // This is the colour before any resize rule has run. Later tests use the change from it to
    // white as the sign that the rules did run.
    QCOMPARE(f.ruleLightColour(), QColor(0xE0, 0xE0, 0xE0));
    QVERIFY(!f.Timer1->isActive());
    QVERIFY(f.Command1[0]->isEnabled());
    QVERIFY(!f.Command1[1]->isEnabled());
    QVERIFY(!f.Command1[2]->isEnabled());
    QVERIFY(!f.Command2->isEnabled());
    QCOMPARE(f.focusWidget(), f.Command1[0]);
    QVERIFY(h.msgBox.texts.isEmpty());

    // The rule is on screen: dark over light at the top of the client area.
    const QImage img = f.centralWidget()->grab().toImage();
    // The seek bar starts at y = 4, so rows 0 and 1 show the rule itself and no control covers the
    // sampled points.
    QCOMPARE(img.pixelColor(5, 0), QColor(0x80, 0x80, 0x80));
    QCOMPARE(img.pixelColor(5, 1), QColor(0xE0, 0xE0, 0xE0));
}

void Form1Test::resizingKeepsTheStripAndStretchesOnlyTheSeekBar()
{
    Harness h;
    Form1 &f = *h.form;
    QCOMPARE(f.Width(), 6225);
    QCOMPARE(f.Height(), 1425);
    // Both rectangles are kept from before the resize, since the controls right of the transport
    // buttons must neither move nor stretch.
    const QRect volume = f.Slider2->geometry();
    const QRect add = f.Command2->geometry();

    // The window itself, not only its client area, stays a strip.
    const int menuHeight = f.height() - f.centralWidget()->height();
    // Only the width may follow: 407 plus 200 gives 607 pixels. The extra 300 in height has to be
    // refused, leaving the window inside its band of 1410 to 1440 twips.
    f.resize(f.width() + 200, f.height() + 300);
    QTRY_COMPARE(f.centralWidget()->width(), 607);
    QVERIFY(f.Height() >= 1410 && f.Height() <= 1440);
    QCOMPARE(f.height(), menuHeight + f.centralWidget()->height());
    QVERIFY(f.maximumHeight() <= menuHeight + 49);
    QVERIFY(f.minimumWidth() >= 406);
    QCOMPARE(f.Slider1->width(), f.centralWidget()->width());
    // ScaleWidth reports the client width in twips, so 607 pixels must read as 9105.
    QCOMPARE(f.ScaleWidth(), 607 * 15);
    QCOMPARE(f.Slider2->geometry(), volume);
    QCOMPARE(f.Command2->geometry(), add);
    QCOMPARE(f.ruleLightColour(), QColor(Qt::white));

    // A request far below the minimum must end at the lower limit or above it. 6210 twips is 414
    // pixels with the frame, which is 406 without it.
    f.resize(100, 10);
    QTRY_VERIFY(f.Width() >= 6210);
    QVERIFY(f.Height() >= 1410 && f.Height() <= 1440);
    QCOMPARE(f.Slider1->width(), f.centralWidget()->width());

    // A window system that ignores the hints: the rules themselves snap back.
    f.setMinimumSize(0, 0);
    // With the limits lifted, Qt no longer clamps the request, so a size outside the rules can
    // really reach the window. Pending events are processed first, so that the resize below starts
    // from a settled state.
    f.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    QCoreApplication::processEvents();
    f.resize(200, f.height() + 200);
    // A size that breaks the rules goes back to the designed 6225 by 1425 twips, not to the
    // nearest limit: a width of 200 pixels does not end at 6210.
    QTRY_COMPARE(f.Width(), 6225);
    QTRY_COMPARE(f.Height(), 1425);
    QCOMPARE(f.Slider1->width(), 6225 / 15 - 8);
}

void Form1Test::sizeLimitsAreTheBandPlusTheMenuBar()
{
    // The window system gets the rules as limits of the whole window: the
    // client area's band of heights plus the menu bar, from construction on
    // and again whenever the menu bar's height changes.
    auto check = [](Form1 &f, int menuHeight) {
        QCOMPARE(f.minimumWidth(),
                 twipsToPixels(StripGeometry::kMinWidthTwips - StripGeometry::kFrameWidthTwips));
        QCOMPARE(f.minimumHeight(), menuHeight + twipsToPixels(StripGeometry::kMinHeightTwips -
                                                               StripGeometry::kFrameHeightTwips));
        QCOMPARE(f.maximumHeight(), menuHeight + twipsToPixels(StripGeometry::kMaxHeightTwips -
                                                               StripGeometry::kFrameHeightTwips));
    };
    Harness h(false);
    Form1 &f = *h.form;
    // Before the window is shown the bar has not been laid out, so its size hint stands in for its
    // height. Once the window is exposed, the real height is used.
    check(f, f.menuBar()->sizeHint().height());
    f.Form_Load();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    check(f, f.menuBar()->height());
    QCOMPARE(f.Height(), StripGeometry::kSnapHeightTwips);

    // A taller menu bar (a bigger font) moves the limits with it, and the
    // client area keeps its designed height.
    const int before = f.menuBar()->height();
    QFont big = f.menuBar()->font();
    big.setPixelSize(40);
    f.menuBar()->setFont(big);
    // The bar has to have grown before the limits are compared, or the comparison could succeed
    // with the old height on both sides.
    QTRY_VERIFY(f.menuBar()->height() > before);
    const int band =
        twipsToPixels(StripGeometry::kMinHeightTwips - StripGeometry::kFrameHeightTwips);
    QTRY_COMPARE(f.minimumHeight(), f.menuBar()->height() + band);
    check(f, f.menuBar()->height());
    QTRY_VERIFY(f.Height() >= StripGeometry::kMinHeightTwips &&
                f.Height() <= StripGeometry::kMaxHeightTwips);
    // The bar and the client area together make up the full height, so no gap or overlap is left
    // after the limits have moved.
    QCOMPARE(f.height(), f.menuBar()->height() + f.centralWidget()->height());
}

void Form1Test::maximizingLeavesTheStripAtItsSize()
{
    Harness h;
    Form1 &f = *h.form;
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    const QRect before = f.geometry();
    for (Qt::WindowState state : {Qt::WindowMaximized, Qt::WindowFullScreen}) {
        // Both states must be undone by the window itself. The change may take several events, so
        // state and geometry are polled before the size in twips is compared.
        f.setWindowState(state);
        QTRY_COMPARE(f.windowState(), Qt::WindowStates(Qt::WindowNoState));
        QTRY_COMPARE(f.geometry(), before);
        QCOMPARE(f.Width(), StripGeometry::kSnapWidthTwips);
        QCOMPARE(f.Height(), StripGeometry::kSnapHeightTwips);
    }
}

void Form1Test::minimizedRunsNoRulesAndRestoringDoes()
{
    Harness h;
    Form1 &f = *h.form;
    f.setWindowState(Qt::WindowMinimized);
    QCoreApplication::processEvents();
    // The handler is called directly while the window is minimized. An unchanged rule colour shows
    // that it left without applying the rules; restoring then turns the colour white.
    f.Form_Resize();
    QCOMPARE(f.ruleLightColour(), QColor(0xE0, 0xE0, 0xE0));
    f.setWindowState(Qt::WindowNoState);
    QTRY_COMPARE(f.ruleLightColour(), QColor(Qt::white));
}

void Form1Test::buttonsRunTheTransportCommandWithTheirIndex()
{
    const struct
    {
        int index;
        QStringList calls;
    } cases[] = {
        {0, {"getState", "play"}},
        {1, {"getState", "pause"}},
        {2, {"stop"}},
        {3, {"stop", "close", "open /music/a.mp3", "getState", "play"}},
        {4, {"stop", "close", "open /music/a.mp3", "getState", "play"}},
    };
    for (const auto &c : cases) {
        Harness h;
        h.loadTrack();
        // Pause needs a decoder that reports it is playing, while the other commands start from a
        // stopped one.
        h.decoder.state = c.index == 1 ? Vbmp3Playing : Vbmp3Stopped;
        // A mouse click on a disabled button is ignored, so the button is enabled by hand. The
        // case is about which command an index reaches, not about when the button is available.
        h.form->Command1[size_t(c.index)]->setEnabled(true);
        QTest::mouseClick(h.form->Command1[size_t(c.index)], Qt::LeftButton);
        QCOMPARE(h.decoder.calls, c.calls);
    }

    // The first click asks for a file through the dialog.
    Harness h;
    // The answer is queued before the click because the dialog is asked for it during the click.
    h.dialog.answers.push_back(QStringLiteral("/music/b.mp3"));
    QTest::mouseClick(h.form->Command1[0], Qt::LeftButton);
    QCOMPARE(h.dialog.opens, 1);
    QCOMPARE(h.form->windowTitle(), QStringLiteral("/music/b.mp3"));
    QCOMPARE(h.decoder.state, int32_t(Vbmp3Playing));
    QVERIFY(h.form->Timer1->isActive());
    QCOMPARE(h.form->focusWidget(), h.form->Command2);
}

void Form1Test::seekBarActsOnPressAndReleaseAnywhere()
{
    // Both mouse buttons must behave alike, so each gets a window of its own.
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
        Harness h;
        h.loadTrack();
        Form1 &f = *h.form;
        QVERIFY(f.Timer1->isActive());
        f.Command1[0]->click();
        h.decoder.calls.clear();
        QVERIFY(f.Timer1->isActive());
        QVERIFY(f.Slider1->value() == 0);

        // Far from the handle, on the groove's right end.
        const QPoint groove(f.Slider1->width() - 3, f.Slider1->height() / 2);
        QTest::mousePress(f.Slider1, button, {}, groove);
        // The timer rests while the button is held, so a tick can't move the handle during the
        // drag. Nothing is sent to the decoder until the release.
        QVERIFY(!f.Timer1->isActive());
        QVERIFY(h.decoder.calls.isEmpty());
        const int v = f.Slider1->value();
        QTest::mouseRelease(f.Slider1, button, {}, groove);
        // The value is read between press and release because how far a press moves the handle
        // depends on the style. For v = 10 the release must send "seek 10" and show 00:10/02:05.
        // The expected text has v in the seconds field, so it suits values below 60.
        QCOMPARE(h.decoder.calls, (QStringList{QStringLiteral("seek %1").arg(v), "getState"}));
        QCOMPARE(f.menu_nowtime->text(),
                 QStringLiteral("00:%1/02:05").arg(v, 2, 10, QLatin1Char('0')));
        QVERIFY(f.Timer1->isActive());
    }
}

void Form1Test::volumeSliderSendsUserMovesOnly()
{
    Harness h;
    Form1 &f = *h.form;
    QCOMPARE(f.Slider2->value(), 50);
    f.Slider2->setValue(60); // the program's own move
    // Events are drained before checking, so a send that was merely postponed would still show up
    // here.
    QCoreApplication::processEvents();
    QVERIFY(h.decoder.calls.isEmpty());

    QTest::keyClick(f.Slider2, Qt::Key_Right);
    // One step right of 60 is 61, and the same value goes out for both arguments. Page down then
    // takes off the page step of 5, giving 56.
    QTRY_COMPARE(h.decoder.calls, QStringList{"setVolume 61 61"});
    h.decoder.calls.clear();
    QTest::keyClick(f.Slider2, Qt::Key_PageDown);
    QTRY_COMPARE(h.decoder.calls, QStringList{"setVolume 56 56"});
    h.decoder.calls.clear();
    QTest::mouseClick(f.Slider2, Qt::LeftButton, {},
                      QPoint(f.Slider2->width() - 2, f.Slider2->height() / 2));
    // Where a click lands the handle depends on the style, so the expected volume is taken from
    // the slider afterwards. What is fixed is that one click causes exactly one call.
    QTRY_COMPARE(h.decoder.calls.size(), qsizetype(1));
    QCOMPARE(h.decoder.calls[0], QStringLiteral("setVolume %1 %1").arg(f.Slider2->value()));
}

void Form1Test::endingStopsFreesAndRunsNothingMore_data()
{
    QTest::addColumn<bool>("fromMenu");
    QTest::newRow("menu_end") << true;
    QTest::newRow("closing the window") << false;
}

void Form1Test::endingStopsFreesAndRunsNothingMore()
{
    QFETCH(bool, fromMenu);
    Harness h;
    h.loadTrack();
    Form1 &f = *h.form;
    f.Command1[0]->click();
    h.decoder.calls.clear();
    if (fromMenu)
        f.menu_end->trigger();
    else
        QVERIFY(f.close());
    // Playback stops before the decoder is freed, and both ways of ending must give the same two
    // calls, once each.
    QCOMPARE(h.decoder.calls, (QStringList{"stop", "free"}));
    QCOMPARE(h.ends, 1);
    QVERIFY(h.program->commands().hasEnded());
    QVERIFY(!f.Timer1->isActive());

    // Nothing that still arrives runs: no second unload, no tick, no click.
    f.close();
    // The timer is already stopped, so its handler is called directly, as a tick that was still on
    // its way would do.
    f.Timer1_Timer();
    f.Command1[2]->click();
    f.menu_end->trigger();
    QCOMPARE(h.decoder.calls, (QStringList{"stop", "free"}));
    QCOMPARE(h.ends, 1);
}

void Form1Test::errorsEndTheHandlerOnly()
{
    Harness h;
    h.loadTrack();
    Form1 &f = *h.form;
    h.decoder.throwOnGetState = true;
    // All three handlers ask for the decoder's state and so meet the thrown error. Each must catch
    // it itself: an exception that left a handler would end the test here.
    f.Timer1_Timer();                               // the tick
    f.Command1[0]->click();                         // the transport command, no trap armed
    QTest::mouseRelease(f.Slider1, Qt::LeftButton); // seeking
    // Next beyond the store: the subscript error.
    h.decoder.throwOnGetState = false;
    // Next moves the index from kCapacity to kCapacity + 1, which the raised count still allows,
    // and only then fails on reading that entry. The index keeps its new value afterwards; the
    // error does not roll it back.
    h.lists.setLngQueueCount(TrackList::kCapacity + 1);
    h.lists.lngQueueIndex = TrackList::kCapacity;
    f.Command1[4]->click();
    QCOMPARE(h.lists.lngQueueIndex, TrackList::kCapacity + 1);
    // The window still works.
    h.lists.setLngQueueCount(1);
    h.lists.lngQueueIndex = 1;
    // The failed handlers have left calls in the record, so it is emptied before the stop button
    // is checked alone.
    h.decoder.calls.clear();
    f.Command1[2]->setEnabled(true);
    f.Command1[2]->click();
    QCOMPARE(h.decoder.calls, QStringList{"stop"});
    QVERIFY(!h.program->commands().hasEnded());
}

void Form1Test::throughTheMenuBar()
{
    // Each menu item and the add button reach their command. Modal windows
    // are closed as soon as they are up; the row records what was shown.
    const struct
    {
        const char *item;
        const char *modalClass; // "" = none expected
    } cases[] = {
        {"menu_open", ""},          {"menu_openfolder", ""},
        {"menu_playlistnew", ""},   {"menu_playlistopen", ""},
        {"menu_overwrite", ""},     {"menu_playlistsave", ""},
        {"menu_playlist", "Form3"}, {"menu_editingplaylist", "Form4"},
        {"menu_showhelp", ""},      {"menu_version", "Form5"},
        {"menu_nowtime", ""},
    };
    for (const auto &c : cases) {
        Harness h;
        h.loadTrack();
        QString shown;
        QTimer closer;
        // A modal window blocks trigger() in its own event loop, so the code after it can't close
        // it. This timer keeps firing inside that loop, notes the class of the window on top and
        // rejects it.
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
                shown = QLatin1String(d->metaObject()->className());
                d->reject();
            }
        });
        // The timer has to run before the action is triggered, or nothing would end the modal
        // loop. A command that shows no modal window leaves the recorded name empty.
        closer.start(10);
        h.form->findChild<QAction *>(QLatin1String(c.item))->trigger();
        closer.stop();
        QCOMPARE(shown, QLatin1String(c.modalClass));
        QVERIFY(!h.program->commands().hasEnded());
        const QString item = QLatin1String(c.item);
        // No answer has been scripted, so these four commands each get as far as one file dialog
        // and stop there. menu_overwrite is among them because in this state it also has to ask
        // for a name.
        if (item == "menu_open" || item == "menu_playlistopen" || item == "menu_playlistsave" ||
            item == "menu_overwrite")
            QCOMPARE(h.dialog.opens + h.dialog.saves, 1); // cancelled: nothing else
        else
            QCOMPARE(h.dialog.opens + h.dialog.saves, 0);
        QCOMPARE(qsizetype(h.browser.titles.size()), item == "menu_openfolder" ? 1 : 0);
        QCOMPARE(h.help.files.size(), item == "menu_showhelp" ? 1 : 0);
        if (item == "menu_showhelp")
            QVERIFY(h.help.files[0].endsWith(QStringLiteral("/Vexa.hlp")));
        if (item == "menu_playlist") // the queue window's command plays after it
            QVERIFY(h.decoder.calls.contains(QStringLiteral("play")));
        if (item == "menu_nowtime")
            QCOMPARE(h.form->menu_nowtime->text(), QStringLiteral("00:00/02:05"));
    }

    // The add button: the current track joins the playlist, then next plays.
    Harness h;
    h.loadTrack();
    // As with the transport buttons, the add button is enabled by hand so that the mouse click
    // reaches it.
    h.form->Command2->setEnabled(true);
    QTest::mouseClick(h.form->Command2, Qt::LeftButton);
    QCOMPARE(h.lists.lngPlaylistCount(), 1);
    // Entries are counted from 1, so the first track added is read at index 1.
    QCOMPARE(h.lists.strPlaylist.read(1), QStringLiteral("/music/a.mp3"));
    QCOMPARE(h.decoder.state, int32_t(Vbmp3Playing));
}

QTEST_MAIN(Form1Test)
#include "form1_test.moc"

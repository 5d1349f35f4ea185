// The main strip's geometry rules on their own: the size rule and when it
// asks for a correction, the designed place, and fitting the menu font to the
// strip's width at several font sizes (through a measured width and through a
// real menu bar).
#include "platform/twips.h"
#include "ui/stripgeometry.h"

#include <cmath>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

class StripGeometryTest : public QObject
{
    Q_OBJECT
private slots:
    void sizeRuleTable();
    void aCorrectionIsAskedOnceForTheSameSize();
    void outerSizeAndClientAreaAreOneAnother();
    void designedPlaceNeverAboveTheScreen();
    void menuFontFitTable();
    void realMenuBarFitsAtEveryPointSize_data();
    void realMenuBarFitsAtEveryPointSize();
};

void StripGeometryTest::sizeRuleTable()
{
    const struct
    {
        QSize in, out;
    } cases[] = {
        {{6225, 1425}, {6225, 1425}}, {{6209, 1425}, {6225, 1425}}, {{6210, 1425}, {6210, 1425}},
        {{6224, 1425}, {6224, 1425}}, {{9000, 1425}, {9000, 1425}}, {{3000, 1425}, {6225, 1425}},
        {{6225, 1409}, {6225, 1425}}, {{6225, 1410}, {6225, 1410}}, {{6225, 1440}, {6225, 1440}},
        {{6225, 1441}, {6225, 1425}}, {{6225, 5000}, {6225, 1425}}, {{100, 100}, {6225, 1425}},
    };
    for (const auto &c : cases)
        QCOMPARE(StripGeometry::resizeRule(c.in), c.out);
}

void StripGeometryTest::aCorrectionIsAskedOnceForTheSameSize()
{
    // Sizes the window reports one after another, and what the rules ask.
    const std::optional<QSize> none;
    const struct
    {
        QSize now;
        std::optional<QSize> asked;
    } steps[] = {
        {{6225, 1425}, none},
        {{3000, 1425}, QSize(6225, 1425)},
        {{3000, 1425}, none}, // the window system answered with the same size
        {{3000, 1425}, none},
        {{3000, 2000}, QSize(6225, 1425)}, // another size: asked again
        {{6300, 1420}, none},              // allowed: starts afresh
        {{3000, 2000}, QSize(6225, 1425)},
    };
    StripGeometry g;
    for (const auto &s : steps)
        QCOMPARE(g.correction(s.now), s.asked);
}

void StripGeometryTest::outerSizeAndClientAreaAreOneAnother()
{
    // The designed client area is the snapped outer size.
    const QSize client(twipsToPixels(StripGeometry::kClientWidthTwips),
                       twipsToPixels(StripGeometry::kClientHeightTwips));
    QCOMPARE(StripGeometry::outerTwips(client),
             QSize(StripGeometry::kSnapWidthTwips, StripGeometry::kSnapHeightTwips));
    QCOMPARE(StripGeometry::clientPixels(StripGeometry::outerTwips(client)), client);
    // The limits: the band of heights plus the menu bar, no narrower than the rule.
    for (int menuHeight : {0, 22, 40}) {
        const StripGeometry::Limits l = StripGeometry::limits(menuHeight);
        QCOMPARE(StripGeometry::outerTwips(l.minimum - QSize(0, menuHeight)),
                 QSize(StripGeometry::kMinWidthTwips, StripGeometry::kMinHeightTwips));
        QCOMPARE(l.maximumHeight - menuHeight,
                 StripGeometry::clientPixels({0, StripGeometry::kMaxHeightTwips}).height());
    }
}

void StripGeometryTest::designedPlaceNeverAboveTheScreen()
{
    // The client area's corner at (540, 6075) twips = (36, 405) px, the menu
    // bar above it; a menu bar taller than 405 px would start above the screen.
    const struct
    {
        int menuHeight;
        QRect geometry;
    } cases[] = {
        {22, {36, 383, 407, 70}},
        {0, {36, 405, 407, 48}},
        {500, {36, 0, 407, 548}},
    };
    for (const auto &c : cases)
        QCOMPARE(StripGeometry::designedGeometry(c.menuHeight), c.geometry);
}

void StripGeometryTest::menuFontFitTable()
{
    // A bar whose width grows with the font: 40 px a point (or 30 px a pixel
    // of a pixel-sized font), fitted into 407 px.
    const int room = 407;
    auto width = [](const QFont &f) {
        return f.pointSizeF() > 0 ? int(std::ceil(f.pointSizeF() * 40)) : f.pixelSize() * 30;
    };
    auto points = [](qreal p) {
        QFont f;
        f.setPointSizeF(p);
        return f;
    };
    auto pixels = [](int px) {
        QFont f;
        f.setPixelSize(px);
        return f;
    };
    const struct
    {
        const char *label;
        QFont start;
        qreal points; // expected, or 0 with pixels
        int pixels;
    } cases[] = {
        {"fits: unchanged", points(9), 9, 0},
        {"exactly fits", points(10), 10, 0}, // 400 px
        {"half a point too big", points(10.5), 10, 0},
        {"much too big: largest half point that fits", points(16), 10, 0},
        {"odd size steps by halves", points(10.3), 9.8, 0},
        {"pixel font that fits", pixels(13), 0, 13},
        {"pixel font too big", pixels(20), 0, 13},
    };
    for (const auto &c : cases) {
        const QFont got = StripGeometry::fittedMenuFont(c.start, room, width);
        if (c.points > 0)
            QVERIFY2(qAbs(got.pointSizeF() - c.points) < 0.01,
                     qPrintable(QStringLiteral("%1: %2").arg(c.label).arg(got.pointSizeF())));
        else
            QVERIFY2(got.pixelSize() == c.pixels,
                     qPrintable(QStringLiteral("%1: %2").arg(c.label).arg(got.pixelSize())));
    }
    // Too wide at any size: stops at the smallest readable size.
    auto huge = [](const QFont &) { return 10000; };
    QCOMPARE(StripGeometry::fittedMenuFont(points(12), room, huge).pointSizeF(),
             StripGeometry::kSmallestMenuPoints);
    QCOMPARE(StripGeometry::fittedMenuFont(pixels(20), room, huge).pixelSize(),
             StripGeometry::kSmallestMenuPixels);
}

void StripGeometryTest::realMenuBarFitsAtEveryPointSize_data()
{
    QTest::addColumn<qreal>("points");
    for (qreal p : {8.0, 9.0, 10.5, 12.0, 14.0, 18.0})
        QTest::addRow("%g pt", p) << p;
}

void StripGeometryTest::realMenuBarFitsAtEveryPointSize()
{
    QFETCH(qreal, points);
    const QFont appFont = QApplication::font();
    QFont f(QStringLiteral("Noto Sans CJK JP"));
    f.setPointSizeF(points);
    QApplication::setFont(f);
    // The strip's bar: its six items with the time display between them.
    QMenuBar bar;
    bar.setStyleSheet(QStringLiteral("QMenuBar::item { padding: 2px 3px; }"));
    bar.addMenu(QStringLiteral("ファイル(&F)"))->addAction(QStringLiteral("開く(&O)"));
    bar.addAction(QStringLiteral("        "))->setEnabled(false);
    QAction *time = bar.addAction(QStringLiteral("3:07/59:59"));
    bar.addAction(QStringLiteral("再生リスト(&L)"));
    bar.addAction(QStringLiteral("プレイリスト(&P)"));
    bar.addMenu(QStringLiteral("ヘルプ(&H)"))->addAction(QStringLiteral("目次(&T)"));

    StripGeometry::fitMenuBar(&bar, time);
    QApplication::setFont(appFont);
    QCOMPARE(time->text(), QStringLiteral("3:07/59:59"));
    const int room = twipsToPixels(StripGeometry::kClientWidthTwips);
    const qreal fitted = bar.font().pointSizeF();
    // The widest time display fits with the fitted font; half a point more
    // would not, unless the desktop's own size already fitted.
    time->setText(StripGeometry::kWidestTime);
    QVERIFY2(bar.sizeHint().width() <= room || fitted == StripGeometry::kSmallestMenuPoints,
             qPrintable(QString::number(bar.sizeHint().width())));
    QVERIFY(fitted <= points);
    if (fitted < points) {
        QFont bigger = bar.font();
        bigger.setPointSizeF(fitted + 0.5);
        bar.setFont(bigger);
        QVERIFY(bar.sizeHint().width() > room);
    }
}

QTEST_MAIN(StripGeometryTest)
#include "stripgeometry_test.moc"

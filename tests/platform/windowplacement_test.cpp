// Keeping windows inside the screen's available area: the placement rules on
// screens of several sizes and scales, and on real top-level widgets before
// and after they are shown.
#include "platform/windowplacement.h"

#include <functional>
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace {

QString text(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Runs the event loop until pred() holds, for up to 5 s.
bool waitFor(const std::function<bool()> &pred)
{
    const QDeadlineTimer deadline(5000);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace

TEST(WindowPlacement, PlaceInsideMovesInByTheLeast)
{
    const QRect screen(0, 0, 800, 600);
    const struct
    {
        const char *label;
        QRect frame;
        QPoint to;
    } cases[] = {
        {"inside: stays", {36, 350, 415, 120}, {36, 350}},
        {"below the bottom: moved up", {36, 500, 415, 120}, {36, 480}},
        {"past the right edge", {500, 350, 415, 120}, {385, 350}},
        {"above and left of the screen", {-20, -5, 415, 120}, {0, 0}},
        {"bigger than the screen", {36, 405, 900, 700}, {0, 0}},
        {"exactly in the corner", {385, 480, 415, 120}, {385, 480}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WindowPlacement::placeInside(c.frame, screen), c.to) << c.label;
    // A screen that does not start at (0, 0): a second monitor, a panel.
    EXPECT_EQ(WindowPlacement::placeInside({36, 405, 415, 120}, {800, 30, 1024, 738}),
              QPoint(800, 405));
}

TEST(WindowPlacement, FitInsideOnScreensOfEverySizeAndScale)
{
    // Available areas in device-independent pixels: the screen's device
    // pixels divided by its scale, less any panel. Frames are the program's
    // windows at their designed places with the guessed frame: the queue
    // window (client 338 x 327 at 241, 132), the help viewer (560 x 480).
    const QRect queue(237, 104, 346, 359);
    const QSize queueMinimum(8, 32);
    const QRect help(100, 50, 568, 512);
    const QSize helpMinimum(200, 150);
    const struct
    {
        const char *label;
        QRect available;
        QRect frame;
        QSize minimum;
        QRect to;
    } cases[] = {
        {"1920x1080 at 1: where it was laid out", {0, 0, 1920, 1080}, queue, queueMinimum, queue},
        {"1280x800 at 2: moved up", {0, 0, 640, 400}, queue, queueMinimum, {237, 41, 346, 359}},
        {"1280x720 at 2: moved up to the top",
         {0, 0, 640, 360},
         queue,
         queueMinimum,
         {237, 1, 346, 359}},
        {"1024x600 at 1.5: moved up", {0, 0, 683, 400}, queue, queueMinimum, {237, 41, 346, 359}},
        {"1280x800 at 2 with a top panel",
         {0, 32, 640, 368},
         queue,
         queueMinimum,
         {237, 41, 346, 359}},
        {"1280x800 at 2 with a dock at the left",
         {64, 0, 576, 400},
         {0, 104, 346, 359},
         queueMinimum,
         {64, 41, 346, 359}},
        {"640x300: shrunk to the height",
         {0, 0, 640, 300},
         queue,
         queueMinimum,
         {237, 0, 346, 300}},
        {"help at 1920x1080: unchanged", {0, 0, 1920, 1080}, help, helpMinimum, help},
        {"help at 1280x800 at 2: shrunk and moved",
         {0, 0, 640, 400},
         help,
         helpMinimum,
         {72, 0, 568, 400}},
        {"help at 800x480 at 2: shrunk both ways",
         {0, 0, 400, 240},
         help,
         helpMinimum,
         {0, 0, 400, 240}},
        {"no smaller than its minimum", {0, 0, 400, 240}, help, QSize(450, 300), {0, 0, 450, 300}},
    };
    for (const auto &c : cases) {
        const QRect got = WindowPlacement::fitInside(c.frame, c.available, c.minimum);
        EXPECT_EQ(got, c.to) << c.label << ": " << qPrintable(text(got));
    }
}

TEST(WindowPlacement, KeepOnScreenBeforeTheWindowIsShown)
{
    // CTest's offscreen platform: one screen at scale 1, at (0, 0).
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_EQ(available.topLeft(), QPoint(0, 0));
    const int aw = available.width(), ah = available.height();
    const QMargins f = WindowPlacement::kGuessedFrame;
    const struct
    {
        const char *label;
        QRect geometry;
        QSize minimum;
        WindowPlacement::Fit fit;
        QRect to;
    } cases[] = {
        {"inside: left alone",
         {100, 100, 300, 200},
         {0, 0},
         WindowPlacement::Fit::Move,
         {100, 100, 300, 200}},
        {"past the corner: moved",
         {aw - 100, ah - 100, 300, 200},
         {0, 0},
         WindowPlacement::Fit::Move,
         {aw - f.right() - 300, ah - f.bottom() - 200, 300, 200}},
        {"too big, move only: keeps its size",
         {50, 50, aw + 100, ah + 100},
         {0, 0},
         WindowPlacement::Fit::Move,
         {f.left(), f.top(), aw + 100, ah + 100}},
        {"too big, may shrink",
         {50, 50, aw + 100, ah + 100},
         {0, 0},
         WindowPlacement::Fit::MoveAndShrink,
         {f.left(), f.top(), aw - f.left() - f.right(), ah - f.top() - f.bottom()}},
        {"too big, shrinks to its minimum only",
         {50, 50, aw + 100, ah + 100},
         {aw + 50, 100},
         WindowPlacement::Fit::MoveAndShrink,
         {f.left(), f.top(), aw + 50, ah - f.top() - f.bottom()}},
    };
    for (const auto &c : cases) {
        QWidget w;
        w.setMinimumSize(c.minimum);
        w.setGeometry(c.geometry);
        WindowPlacement::keepOnScreen(&w, c.fit);
        EXPECT_EQ(w.geometry(), c.to) << c.label << ": " << qPrintable(text(w.geometry()));
    }
}

TEST(WindowPlacement, KeptOnScreenAtEveryShowing)
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget w;
    w.setGeometry(available.right() - 200, available.bottom() - 100, 500, 400);
    WindowPlacement::keepOnScreenWhenShown(&w, WindowPlacement::Fit::MoveAndShrink);
    for (int showing = 0; showing < 2; ++showing) {
        w.show();
        ASSERT_TRUE(waitFor([&] { return w.windowHandle() && w.windowHandle()->isExposed(); }));
        EXPECT_TRUE(waitFor([&] { return available.contains(w.frameGeometry()); }))
            << qPrintable(text(w.frameGeometry()));
        // Still at its size: there was room for it.
        EXPECT_EQ(w.size(), QSize(500, 400));
        w.hide();
        // Moved off the screen while hidden: back inside at the next showing.
        w.move(available.bottomRight() + QPoint(50, 50));
    }
}

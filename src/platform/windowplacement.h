#pragma once
// Keeping a window inside the usable part of its screen (the screen less its
// panels and docks), whatever the screen's size and scale. Every window of
// the program goes through here: the main strip, the list windows, the About
// box and the help viewer. Geometry is in Qt's device-independent pixels, so
// a screen scaled by 2 is half as many of them wide and high. UI thread only.
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

class WindowPlacement
{
public:
    // What may be done to a window that does not fit: only move it (the
    // strip, whose size has rules of its own; a fixed-size box), or also
    // shrink it down to its minimum size (the sizable list and help windows).
    enum class Fit
    {
        Move,
        MoveAndShrink
    };

    // Until the window system has framed a window its frame is unknown; a
    // common frame stands in for it: thin borders and a title bar.
    static constexpr QMargins kGuessedFrame{4, 28, 4, 4};

    // Where a window frame goes so that it lies inside available: its own
    // place when it fits, else moved in by the least; a frame too big for
    // available keeps its top-left corner inside.
    static QPoint placeInside(const QRect &frame, const QRect &available);

    // The frame shrunk, where it is bigger than available, to available's
    // size but never below minimum (the frame's smallest allowed size), then
    // placed inside as above.
    static QRect fitInside(const QRect &frame, const QRect &available, QSize minimum);

    // Moves window (a top-level widget, shown or not) so that its frame lies
    // inside its screen's available area, and with MoveAndShrink makes it
    // smaller where it cannot fit. Uses the real frame when the window system
    // has told it, else kGuessedFrame. A window already inside is left alone;
    // a hidden window that the program never placed (the window system will)
    // is only made small enough, not moved.
    static void keepOnScreen(QWidget *window, Fit fit);

    // keepOnScreen now, and again each time the window is shown, once the
    // window system has framed and placed it.
    static void keepOnScreenWhenShown(QWidget *window, Fit fit);
};

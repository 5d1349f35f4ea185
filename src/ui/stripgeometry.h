#pragma once
// The main strip's geometry rules, apart from the window that follows them:
// the outer size in twips and the client area it stands for, the size rules
// and the limits handed to the window system, the designed place, keeping the
// strip on the screen, and fitting the menu bar's font to the strip's width.
// UI thread only.
#include <functional>
#include <optional>
#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>

class QAction;
class QMenuBar;
class QWidget;

class StripGeometry
{
public:
    // The outer size of the window in twips is its client area plus a fixed
    // design frame (4 px at each side, 47 px of caption, menu bar and
    // borders). Measured that way, the size rules keep the client area at its
    // designed size whatever this desktop's title bar and menu bar take.
    static constexpr int kFrameWidthTwips = 120;
    static constexpr int kFrameHeightTwips = 705;
    static constexpr int kClientWidthTwips = 6105;
    static constexpr int kClientHeightTwips = 720;

    // The size rules, outer sizes in twips: a width below kMinWidthTwips
    // becomes kSnapWidthTwips; a height outside kMinHeightTwips ..
    // kMaxHeightTwips becomes kSnapHeightTwips.
    static constexpr int kMinWidthTwips = 6210;
    static constexpr int kSnapWidthTwips = 6225;
    static constexpr int kMinHeightTwips = 1410;
    static constexpr int kMaxHeightTwips = 1440;
    static constexpr int kSnapHeightTwips = 1425;
    // Where the client area's top-left corner opens on the screen.
    static constexpr int kLeftTwips = 540;
    static constexpr int kTopTwips = 6075;

    // The widest time display the menu bar is fitted to: the end of a track
    // of 100 minutes or more.
    static inline const QString kWidestTime = QStringLiteral("100:00/100:00");
    // The smallest menu font the fit goes down to; below it the bar's
    // overflow button shows what does not fit.
    static constexpr qreal kSmallestMenuPoints = 6.0;
    static constexpr int kSmallestMenuPixels = 8;

    // The size rules applied to an outer size; anything they allow is
    // returned unchanged.
    static QSize resizeRule(QSize outerTwips);

    // The outer size in twips of a window whose client area is clientPixels,
    // and the client area in pixels that an outer size stands for.
    static QSize outerTwips(QSize clientPixels);
    static QSize clientPixels(QSize outerTwips);

    // The limits handed to the window system, as sizes of the whole window
    // (menu bar included): the client area's band plus a menu bar of
    // menuHeight pixels. There is no maximum width.
    struct Limits
    {
        QSize minimum;
        int maximumHeight = 0;
    };
    static Limits limits(int menuHeight);

    // The window's designed geometry (menu bar and client area) with a menu
    // bar of menuHeight pixels: the client area at its designed size and
    // place, the menu bar above it, never above the screen's top.
    static QRect designedGeometry(int menuHeight);

    // The outer size the rules ask for when the window has just become
    // outerNow, or nothing when the rules allow it. A size once corrected is
    // not corrected again while it comes back (a window system that answers
    // with the same size again is not asked again, so the two never take
    // turns for ever); any allowed size in between starts afresh.
    std::optional<QSize> correction(QSize outerNow);

    // Moves the strip inside its screen's available area (never shrinks it:
    // the size rules hold on any screen).
    static void keepOnScreen(QWidget *strip);

    // The menu font that lets a bar as wide as widthAt(font) fit in room
    // pixels: font itself when it fits, else the largest smaller size that
    // does, in half points (or whole pixels for a font sized in pixels),
    // never below the smallest readable size.
    static QFont fittedMenuFont(QFont font, int room,
                                const std::function<int(const QFont &)> &widthAt);

    // Fits bar to the strip's designed width with the widest time display
    // shown in timeDisplay, starting from the desktop's menu font; the time
    // display's text is left as it was.
    static void fitMenuBar(QMenuBar *bar, QAction *timeDisplay);

private:
    QSize m_snappedFrom;
};

#include "ui/stripgeometry.h"

#include "platform/twips.h"
#include "platform/windowplacement.h"

#include <algorithm>
#include <QAction>
#include <QApplication>
#include <QMenuBar>

QSize StripGeometry::resizeRule(QSize outerTwips)
{
    QSize s = outerTwips;
    if (s.width() < kMinWidthTwips)
        s.setWidth(kSnapWidthTwips);
    if (s.height() < kMinHeightTwips || s.height() > kMaxHeightTwips)
        s.setHeight(kSnapHeightTwips);
    return s;
}

QSize StripGeometry::outerTwips(QSize clientPixels)
{
    return QSize(pixelsToTwips(clientPixels.width()) + kFrameWidthTwips,
                 pixelsToTwips(clientPixels.height()) + kFrameHeightTwips);
}

QSize StripGeometry::clientPixels(QSize outerTwips)
{
    return QSize(twipsToPixels(outerTwips.width() - kFrameWidthTwips),
                 twipsToPixels(outerTwips.height() - kFrameHeightTwips));
}

StripGeometry::Limits StripGeometry::limits(int menuHeight)
{
    Limits l;
    l.minimum = QSize(twipsToPixels(kMinWidthTwips - kFrameWidthTwips),
                      menuHeight + twipsToPixels(kMinHeightTwips - kFrameHeightTwips));
    l.maximumHeight = menuHeight + twipsToPixels(kMaxHeightTwips - kFrameHeightTwips);
    return l;
}

QRect StripGeometry::designedGeometry(int menuHeight)
{
    return QRect(twipsToPixels(kLeftTwips), std::max(0, twipsToPixels(kTopTwips) - menuHeight),
                 twipsToPixels(kClientWidthTwips), twipsToPixels(kClientHeightTwips) + menuHeight);
}

std::optional<QSize> StripGeometry::correction(QSize outerNow)
{
    const QSize wanted = resizeRule(outerNow);
    if (wanted == outerNow) {
        m_snappedFrom = QSize();
        return std::nullopt;
    }
    if (outerNow == m_snappedFrom)
        return std::nullopt;
    m_snappedFrom = outerNow;
    return wanted;
}

void StripGeometry::keepOnScreen(QWidget *strip)
{
    WindowPlacement::keepOnScreen(strip, WindowPlacement::Fit::Move);
}

QFont StripGeometry::fittedMenuFont(QFont font, int room,
                                    const std::function<int(const QFont &)> &widthAt)
{
    const bool inPoints = font.pointSizeF() > 0;
    while (widthAt(font) > room) {
        if (inPoints && font.pointSizeF() > kSmallestMenuPoints)
            font.setPointSizeF(std::max(kSmallestMenuPoints, font.pointSizeF() - 0.5));
        else if (!inPoints && font.pixelSize() > kSmallestMenuPixels)
            font.setPixelSize(font.pixelSize() - 1);
        else
            break; // too small to read: leave the rest to the overflow button
    }
    return font;
}

void StripGeometry::fitMenuBar(QMenuBar *bar, QAction *timeDisplay)
{
    // Every item of the bar must stay in sight at the designed width, with
    // the widest time display there is to show: with the desktop's menu font
    // when it fits, else with the largest smaller size that does. Qt would
    // otherwise hide the last items behind its overflow button.
    const QString shown = timeDisplay->text();
    timeDisplay->setText(kWidestTime);
    const QFont fitted = fittedMenuFont(QApplication::font(bar), twipsToPixels(kClientWidthTwips),
                                        [bar](const QFont &f) {
                                            bar->setFont(f);
                                            return bar->sizeHint().width();
                                        });
    bar->setFont(fitted);
    timeDisplay->setText(shown);
}

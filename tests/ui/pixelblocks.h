#pragma once
// Checks that a widget shows a small picture stretched pixel for pixel: every
// screen pixel has exactly the colour of the picture pixel it stands on
// (nearest neighbour), at the widget's own scale. Transparent picture pixels
// show what is behind them and are not looked at.
#include <QImage>
#include <QString>
#include <QWidget>

// Empty when the widget shows picture so; else where it does not.
inline QString pixelBlockMismatch(QWidget *widget, const QImage &picture)
{
    const QImage shown = widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage source = picture.convertToFormat(QImage::Format_ARGB32);
    if (shown.isNull() || shown.width() < source.width() || shown.height() < source.height())
        return QStringLiteral("nothing shown");
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const QRgb want = source.pixel(x * source.width() / shown.width(),
                                           y * source.height() / shown.height());
            if (qAlpha(want) != 255)
                continue;
            if (shown.pixel(x, y) != want)
                return QStringLiteral("screen pixel (%1, %2) of %3 x %4: %5, not %6")
                    .arg(x)
                    .arg(y)
                    .arg(shown.width())
                    .arg(shown.height())
                    .arg(shown.pixel(x, y), 8, 16)
                    .arg(want, 8, 16);
        }
    }
    return QString();
}

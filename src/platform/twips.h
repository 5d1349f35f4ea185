#pragma once
// Layout units: 15 twips are one device-independent pixel. Qt scales pixels
// for HiDPI screens, so layouts given in twips stay right at any scale.
#include <QPoint>
#include <QRect>
#include <QSize>

constexpr int kTwipsPerPixel = 15;

constexpr int twipsToPixels(int twips)
{
    return twips / kTwipsPerPixel;
}
constexpr int pixelsToTwips(int pixels)
{
    return pixels * kTwipsPerPixel;
}

constexpr QRect twipsRect(int left, int top, int width, int height)
{
    return QRect(twipsToPixels(left), twipsToPixels(top), twipsToPixels(width),
                 twipsToPixels(height));
}

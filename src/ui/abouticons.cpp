/*
 * Paints two 16 by 16 icons in code and hands them out as indexed images limited to sixteen
 * colours plus transparency. Each icon function passes a drawing lambda to drawIcon(), which runs
 * it on an ARGB canvas and then maps the canvas pixel by pixel to the colours of iconPalette16().
 * The lambdas take their colours from the same palette through pal(). programWindowIcon() falls
 * back on the first icon when the owner has none.
 */
#include "ui/abouticons.h"

#include <climits>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace {

constexpr int kSize = 16;

// Drawn without antialiasing in palette colours, then stored as an indexed
// image whose table is the palette, so no other colour can creep in.
template <typename Draw> QImage drawIcon(Draw draw)
{
    QImage canvas(kSize, kSize, QImage::Format_ARGB32);
    canvas.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the canvas is read back below.
        QPainter p(&canvas);
        p.setRenderHint(QPainter::Antialiasing, false);
        draw(p);
    }
    // Entry 16 is transparent; every other pixel snaps to the nearest colour.
    const QVector<QRgb> palette = iconPalette16();
    QVector<QRgb> table = palette;
    table.append(qRgba(0, 0, 0, 0));
    QImage icon(kSize, kSize, QImage::Format_Indexed8);
    icon.setColorTable(table);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const QRgb c = canvas.pixel(x, y);
            // Starts at 16, the index of the entry appended to the table; a pixel less than half
            // opaque keeps it.
            int best = static_cast<int>(palette.size());
            if (qAlpha(c) >= 128) {
                int bestDistance = INT_MAX;
                for (int i = 0; i < palette.size(); ++i) {
                    const int dr = qRed(c) - qRed(palette[i]);
                    const int dg = qGreen(c) - qGreen(palette[i]);
                    const int db = qBlue(c) - qBlue(palette[i]);
                    const int d = dr * dr + dg * dg + db * db;
                    // Squared RGB distance, where a tie keeps the lower index. For (100, 0, 0),
                    // Black is 10000 away and Maroon 28 * 28 = 784, so entry 1 wins.
                    if (d < bestDistance) {
                        bestDistance = d;
                        best = i;
                    }
                }
            }
            icon.setPixel(x, y, static_cast<uint>(best));
        }
    }
    return icon;
}

// Takes 0 to 15 only: the transparent entry 16 exists in drawIcon()'s table, not in this palette.
QColor pal(int i)
{
    return QColor::fromRgb(iconPalette16().at(i));
}

// The values are positions in iconPalette16(), so the two must keep the same order: Silver, 7, is
// (192, 192, 192) there.
enum PaletteIndex
{
    Black = 0,
    Maroon = 1,
    Green = 2,
    Olive = 3,
    Navy = 4,
    Purple = 5,
    Teal = 6,
    Silver = 7,
    Gray = 8,
    Red = 9,
    Lime = 10,
    Yellow = 11,
    Blue = 12,
    Fuchsia = 13,
    Aqua = 14,
    White = 15,
};

} // namespace

QVector<QRgb> iconPalette16()
{
    return {qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
            qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
            qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
            qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};
}

QImage programIconImage()
{
    return drawIcon([](QPainter &p) {
        // Disc with a dark rim.
        p.setPen(pal(Navy));
        p.setBrush(pal(Blue));
        // The one-pixel pen adds a column and a row to the outline, so a size of 15 fills all 16
        // pixels.
        p.drawEllipse(0, 0, 15, 15);
        // Eighth note: head, stem and flag.
        p.setPen(Qt::NoPen);
        p.setBrush(pal(White));
        p.drawEllipse(4, 9, 4, 3);
        // Covers rows 3 to 10 in column 7, the head's rightmost, so stem and head join.
        p.fillRect(7, 3, 1, 8, pal(White));
        p.fillRect(8, 3, 1, 1, pal(White));
        p.fillRect(9, 4, 1, 1, pal(White));
        p.fillRect(10, 5, 1, 2, pal(White));
        p.fillRect(9, 7, 1, 1, pal(White));
        // A glint on the rim.
        p.fillRect(3, 3, 2, 1, pal(Aqua));
        p.fillRect(3, 4, 1, 1, pal(Aqua));
    });
}

QImage aboutSecondIconImage()
{
    return drawIcon([](QPainter &p) {
        // Loudspeaker: magnet and cone.
        p.fillRect(1, 6, 3, 4, pal(Gray));
        QPainterPath cone;
        cone.moveTo(4, 6);
        cone.lineTo(8, 2);
        cone.lineTo(8, 13);
        cone.lineTo(4, 9);
        cone.closeSubpath();
        p.setPen(pal(Black));
        p.setBrush(pal(Yellow));
        p.drawPath(cone);
        // Sound waves, placed pixel by pixel so they stay clean at 16 pixels.
        p.setPen(pal(Green));
        for (const QPoint &pt : {QPoint(10, 5), QPoint(11, 6), QPoint(11, 7), QPoint(11, 8),
                                 QPoint(11, 9), QPoint(10, 10)})
            p.drawPoint(pt);
        p.setPen(pal(Red));
        for (const QPoint &pt : {QPoint(12, 2), QPoint(13, 3), QPoint(14, 4), QPoint(14, 5),
                                 QPoint(14, 6), QPoint(14, 7), QPoint(14, 8), QPoint(14, 9),
                                 QPoint(14, 10), QPoint(13, 11), QPoint(12, 12)})
            p.drawPoint(pt);
    });
}

QIcon programWindowIcon(const QWidget *owner)
{
    // A null owner is allowed and gets the drawn icon.
    if (owner && !owner->windowIcon().isNull())
        return owner->windowIcon();
    return QIcon(QPixmap::fromImage(programIconImage()));
}

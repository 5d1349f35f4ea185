/*
 * Draws the transport and playlist symbols as vector paths and wraps them in an icon engine, so a
 * picture is painted afresh for whatever size is requested. A pixmap request goes through
 * scaledPixmap to paint, which fills the face colour, maps the design units onto the target
 * rectangle and fills the path from symbolPath. The window icon takes another route: it is a fixed
 * bitmap with enlarged copies.
 */
#include "buttonpictures.h"

#include "ui/abouticons.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// The symbols in design units of a 24 x 14 picture.
QPainterPath symbolPath(ButtonPicture picture)
{
    QPainterPath path;
    // The note heads, stems and beam overlap; the default odd-even rule would leave holes where
    // they cross.
    path.setFillRule(Qt::WindingFill);
    // The tip's side sets the direction: triangle(12, 6) points left, triangle(6, 12) right.
    auto triangle = [&path](qreal baseX, qreal tipX) {
        QPolygonF t;
        t << QPointF(baseX, 3) << QPointF(tipX, 7) << QPointF(baseX, 11) << QPointF(baseX, 3);
        path.addPolygon(t);
        path.closeSubpath();
    };
    switch (picture) {
    case ButtonPicture::Play:
        triangle(9, 16);
        break;
    case ButtonPicture::Pause:
        path.addRect(8, 3, 3, 8);
        path.addRect(13, 3, 3, 8);
        break;
    case ButtonPicture::Stop:
        path.addRect(8, 3, 8, 8);
        break;
    case ButtonPicture::Previous:
        triangle(12, 6);
        triangle(18, 12);
        break;
    case ButtonPicture::Next:
        triangle(6, 12);
        triangle(12, 18);
        break;
    case ButtonPicture::AddToPlaylist:
        path.addEllipse(QRectF(5, 8.5, 5, 3.5));
        path.addEllipse(QRectF(12, 8.5, 5, 3.5));
        path.addRect(9, 2, 1, 8);
        path.addRect(16, 2, 1, 8);
        path.addRect(9, 2, 8, 2);
        break;
    }
    return path;
}

class PictureEngine : public QIconEngine
{
public:
    explicit PictureEngine(ButtonPicture picture) : m_picture(picture) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        painter->save();
        painter->fillRect(rect, kButtonPictureFace);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->translate(rect.topLeft());
        // Each axis scales separately: 48 x 28 gives 2 and 2, while other proportions stretch the
        // symbol. Translating first keeps the rectangle's corner unscaled.
        painter->scale(qreal(rect.width()) / kButtonPictureSize.width(),
                       qreal(rect.height()) / kButtonPictureSize.height());
        const QPainterPath path = symbolPath(m_picture);
        if (mode == QIcon::Disabled) {
            painter->setBrush(Qt::white);
            // Drawn before the grey symbol, which covers all but the edge one design unit right
            // and down.
            painter->drawPath(path.translated(1, 1));
            painter->setBrush(QColor(0x80, 0x80, 0x80));
        } else {
            painter->setBrush(Qt::black);
        }
        painter->drawPath(path);
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override
    {
        // size is in device pixels here; paint the whole of it.
        QPixmap pm(size);
        pm.fill(Qt::transparent);
        {
            QPainter p(&pm);
            paint(&p, QRect(QPoint(0, 0), size), mode, state);
        }
        // Set only after painting: with a ratio of 2 already in force, painter coordinates would
        // be doubled and the picture would overrun the pixmap.
        pm.setDevicePixelRatio(scale);
        return pm;
    }

    bool isNull() override { return false; }
    QIconEngine *clone() const override { return new PictureEngine(m_picture); }

private:
    ButtonPicture m_picture;
};

} // namespace

QIcon buttonPicture(ButtonPicture picture)
{
    // The QIcon takes ownership of the engine.
    return QIcon(new PictureEngine(picture));
}

QIcon programIcon()
{
    // The 16 x 16 picture, and whole multiples of it for window systems that
    // ask for bigger icons: each pixel becomes a square, so none blurs.
    const QImage base = programIconImage();
    QIcon icon(QPixmap::fromImage(base));
    // From 16 pixels these give 32, 48, 64 and 128.
    for (int factor : {2, 3, 4, 8})
        icon.addPixmap(QPixmap::fromImage(
            base.scaled(base.size() * factor, Qt::IgnoreAspectRatio, Qt::FastTransformation)));
    return icon;
}

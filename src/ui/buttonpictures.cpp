#include "buttonpictures.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// The symbols in design units of a 24 x 14 picture.
QPainterPath symbolPath(ButtonPicture picture)
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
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
        painter->scale(qreal(rect.width()) / kButtonPictureSize.width(),
                       qreal(rect.height()) / kButtonPictureSize.height());
        const QPainterPath path = symbolPath(m_picture);
        if (mode == QIcon::Disabled) {
            painter->setBrush(Qt::white);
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
        pm.setDevicePixelRatio(scale);
        return pm;
    }

    QIconEngine *clone() const override { return new PictureEngine(m_picture); }

private:
    ButtonPicture m_picture;
};

class WindowIconEngine : public QIconEngine
{
public:
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode, QIcon::State) override
    {
        painter->save();
        painter->translate(rect.topLeft());
        painter->scale(rect.width() / 16.0, rect.height() / 16.0);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(Qt::black, 1));
        painter->setBrush(QColor(0x00, 0x00, 0x80)); // navy, one of the sixteen
        painter->drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 2, 2);
        painter->setPen(Qt::NoPen);
        painter->setBrush(Qt::white);
        painter->drawEllipse(QRectF(2.5, 10, 4.5, 3.5));
        painter->drawEllipse(QRectF(9, 9, 4.5, 3.5));
        painter->drawRect(QRectF(6, 3, 1.2, 9));
        painter->drawRect(QRectF(12.5, 2, 1.2, 9));
        QPolygonF beam;
        beam << QPointF(6, 3) << QPointF(13.7, 2) << QPointF(13.7, 4.2) << QPointF(6, 5.2);
        painter->drawPolygon(beam);
        painter->setBrush(QColor(0xFF, 0xFF, 0x00)); // yellow sparkle
        painter->drawRect(QRectF(2, 2, 2, 2));
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pm(size);
        pm.fill(Qt::transparent);
        {
            QPainter p(&pm);
            paint(&p, QRect(QPoint(0, 0), size), mode, state);
        }
        return pm;
    }

    QIconEngine *clone() const override { return new WindowIconEngine; }
};

} // namespace

QIcon buttonPicture(ButtonPicture picture)
{
    return QIcon(new PictureEngine(picture));
}

QIcon windowIcon()
{
    // Window systems ask for fixed sizes; give them the common ones ready.
    QIcon engineIcon(new WindowIconEngine);
    QIcon icon;
    for (int side : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(engineIcon.pixmap(QSize(side, side), 1.0));
    return icon;
}

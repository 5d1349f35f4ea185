#include "seekslider.h"

#include <QKeyEvent>
#include <QMouseEvent>

void SeekSlider::mousePressEvent(QMouseEvent *event)
{
    QSlider::mousePressEvent(event);
    // The slider ignores buttons it does not use; the seek bar takes them all.
    event->accept();
    emit mouseDown();
}

void SeekSlider::mouseReleaseEvent(QMouseEvent *event)
{
    QSlider::mouseReleaseEvent(event);
    event->accept();
    emit mouseUp();
}

void SeekSlider::keyPressEvent(QKeyEvent *event)
{
    QSlider::keyPressEvent(event);
    // Only the keys that move the thumb, and only when the slider took them.
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        if (event->isAccepted())
            emit keyboardStep();
        break;
    default:
        break;
    }
}

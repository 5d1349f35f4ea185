#include "seekslider.h"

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

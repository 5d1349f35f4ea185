#include "seekslider.h"

#include <QAccessible>
#include <QMouseEvent>

void SeekSlider::setHasLength(bool hasLength)
{
    if (hasLength == m_hasLength)
        return;
    m_hasLength = hasLength;
    // What a reader reads of the bar's value and range changes with it.
    QAccessibleValueChangeEvent event(this, value());
    QAccessible::updateAccessibility(&event);
}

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

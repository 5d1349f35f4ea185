#include "busycursor.h"

#include <QCursor>
#include <QGuiApplication>

BusyCursor::~BusyCursor()
{
    // An override cursor left behind would stay over the program for good.
    while (m_depth > 0)
        end();
}

void BusyCursor::begin()
{
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    ++m_depth;
}

void BusyCursor::end()
{
    if (m_depth == 0)
        return;
    --m_depth;
    QGuiApplication::restoreOverrideCursor();
}

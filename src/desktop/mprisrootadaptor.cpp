/*
 * Posts Raise and Quit to DesktopActions through timers tied to this adaptor, so destroying it
 * drops calls still queued.
 */
#include "mprisrootadaptor.h"

#include "desktop/desktopactions.h"

#include <QTimer>

MprisRootAdaptor::MprisRootAdaptor(QObject *object, DesktopActions &actions)
    : QDBusAbstractAdaptor(object), m_actions(actions)
{}

void MprisRootAdaptor::Raise()
{
    QTimer::singleShot(0, this, [this] { m_actions.raise(); });
}

void MprisRootAdaptor::Quit()
{
    QTimer::singleShot(0, this, [this] { m_actions.quit(); });
}

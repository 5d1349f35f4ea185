/*
 * Passes Raise and Quit calls from D-Bus to the command layer.
 */
#include "mprisrootadaptor.h"

#include "commands/commands.h"

#include <QTimer>

MprisRootAdaptor::MprisRootAdaptor(QObject *object, Commands &commands)
    : QDBusAbstractAdaptor(object), m_commands(commands)
{}

void MprisRootAdaptor::Raise()
{
    QTimer::singleShot(0, this, [this] { m_commands.raiseWindow(); });
}

void MprisRootAdaptor::Quit()
{
    // Deferred so that the caller's reply goes out before quitting begins.
    QTimer::singleShot(0, this, [this] { m_commands.quitFromOutside(); });
}

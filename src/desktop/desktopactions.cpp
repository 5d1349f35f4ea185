/*
 * Passes each request from the desktop to the command layer, which decides whether it runs, waits
 * or is dropped; the wiring has to carry commands.
 */
#include "desktopactions.h"

#include "commands/commands.h"

DesktopActions::DesktopActions(const DesktopWiring &wiring) : m_w(wiring) {}

bool DesktopActions::takesInput() const
{
    return m_w.commands->takesInput();
}

void DesktopActions::click(int button)
{
    m_w.commands->clickTransport(button);
}

void DesktopActions::playPause()
{
    m_w.commands->playPause();
}

void DesktopActions::seekTo(qint64 seconds)
{
    m_w.commands->seekTo(seconds);
}

void DesktopActions::setVolume(int percent)
{
    m_w.commands->setVolume(percent);
}

void DesktopActions::openPaths(const QStringList &paths)
{
    m_w.commands->openPaths(paths);
}

void DesktopActions::raise(const QByteArray &activationToken)
{
    // Not submitted like the others, so no modal window or running command holds it back.
    m_w.commands->raiseWindow(activationToken);
}

void DesktopActions::quit()
{
    m_w.commands->quitFromOutside();
}

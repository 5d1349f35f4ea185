#pragma once
// org.vexa.Instance on the player's object: how a second start of the
// program hands its command line to the running player. UI thread only.
#include <QByteArray>
#include <QDBusAbstractAdaptor>
#include <QList>

class Commands;

class InstanceAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.vexa.Instance")

public:
    static constexpr const char *kInterface = "org.vexa.Instance";

    InstanceAdaptor(QObject *object, Commands &commands);

public slots:
    // Raises the main window, then opens the paths (absolute, file-system
    // bytes) as the same command line would; none: only raises. Answers at
    // once; the work runs from the event loop afterwards.
    void Open(const QList<QByteArray> &paths);
    // The same, raising the window with the activation token the second
    // start was launched with (XDG_ACTIVATION_TOKEN, or DESKTOP_STARTUP_ID
    // on X11; empty: none), as a Wayland compositor asks.
    void OpenAndActivate(const QList<QByteArray> &paths, const QString &activationToken);

private:
    Commands &m_commands;
};

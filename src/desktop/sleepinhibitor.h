#pragma once
// Keeps the machine from suspending while a track plays, and only that: the
// screen saver and the lock are never held off.
//
// Asks the desktop portal (org.freedesktop.portal.Inhibit, flag "suspend")
// on the session bus; where there is no portal, logind
// (org.freedesktop.login1.Manager.Inhibit "sleep") on the system bus. Every
// request is asynchronous: the UI thread never waits for a bus, except for
// one short wait on destruction so that the release reaches the bus before
// the program ends. UI thread only.
#include <functional>
#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>

class SleepInhibitor : public QObject
{
    Q_OBJECT
public:
    // session may be a disconnected connection; systemBus gives the system
    // bus (or a disconnected connection) the first time the portal fails.
    SleepInhibitor(const QDBusConnection &session, std::function<QDBusConnection()> systemBus,
                   QObject *parent = nullptr);
    // Releases what is held.
    ~SleepInhibitor() override;

    // Whether the player plays: true asks for the inhibition (once), false
    // releases it. Repeated values change nothing.
    void setPlaying(bool playing);

    // For tests: an inhibition is held (portal request or logind lock).
    bool isHeld() const { return !m_portalRequest.isEmpty() || m_logindLock.isValid(); }

    static constexpr uint kPortalSuspend = 4;

private:
    void request();
    void askPortal();
    void askLogind();
    void release(bool wait);

    QDBusConnection m_session;
    std::function<QDBusConnection()> m_systemBus;
    QDBusConnection m_system;
    bool m_wanted = false;
    bool m_pending = false;
    QString m_portalRequest;              // the portal's request object while held
    QDBusUnixFileDescriptor m_logindLock; // logind's lock while held
};

/*
 * Keeps the machine from sleeping while music plays, asking the desktop portal first and logind
 * when there is no session bus or the portal answers with an error. setPlaying() records the wish
 * in m_wanted, then requests or releases. Replies arrive later, so m_pending holds back a second
 * request, and each handler looks at m_wanted again in case playback stopped meanwhile.
 */
#include "sleepinhibitor.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {

const QString kReason = QStringLiteral("Playing music");

} // namespace

SleepInhibitor::SleepInhibitor(const QDBusConnection &session,
                               std::function<QDBusConnection()> systemBus, QObject *parent)
    : QObject(parent), m_session(session), m_systemBus(std::move(systemBus)),
      m_system(QStringLiteral("vexa-no-system-bus"))
{}

SleepInhibitor::~SleepInhibitor()
{
    m_wanted = false;
    release(true);
}

void SleepInhibitor::setPlaying(bool playing)
{
    // Repeated calls do nothing, so after a failed request the next attempt comes when playback
    // stops and starts again.
    if (playing == m_wanted)
        return;
    m_wanted = playing;
    if (playing)
        request();
    else
        release(false);
}

void SleepInhibitor::request()
{
    // With play, stop, play before the reply arrives, the request already under way serves the
    // second play: its handler finds m_wanted true and keeps the grant.
    if (m_pending || isHeld())
        return;
    if (m_session.isConnected())
        askPortal();
    else
        askLogind();
}

void SleepInhibitor::askPortal()
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"),
        QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"));
    QVariantMap options;
    options.insert(QStringLiteral("reason"), kReason);
    // No parent window: the request shows nothing.
    call << QString() << kPortalSuspend << options;
    m_pending = true;
    auto *watcher = new QDBusPendingCallWatcher(m_session.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        m_pending = false;
        const QDBusPendingReply<QDBusObjectPath> reply = *w;
        if (reply.isError()) {
            // This runs even if playback has stopped by now; logind's handler then gives the lock
            // back.
            askLogind();
            return;
        }
        // Stored before m_wanted is tested, because release() can close only a request whose path
        // it knows.
        m_portalRequest = reply.value().path();
        if (!m_wanted)
            release(false);
    });
}

void SleepInhibitor::askLogind()
{
    // The function runs at first need and is then dropped, so the system bus is asked for once at
    // most.
    if (m_systemBus) {
        m_system = m_systemBus();
        m_systemBus = nullptr;
    }
    if (!m_system.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    // logind takes what, who, why and mode; "block" forbids sleep for as long as the returned
    // descriptor stays open.
    call << QStringLiteral("sleep") << QStringLiteral("Vexa") << kReason << QStringLiteral("block");
    m_pending = true;
    auto *watcher = new QDBusPendingCallWatcher(m_system.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        m_pending = false;
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
        if (reply.isError())
            return; // nothing to ask: the machine may sleep as it likes
        m_logindLock = reply.value();
        if (!m_wanted)
            release(false);
    });
}

void SleepInhibitor::release(bool wait)
{
    if (!m_portalRequest.isEmpty()) {
        QDBusMessage close = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.portal.Desktop"), m_portalRequest,
            QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Close"));
        // The message already holds the path, so clearing it here makes a second release send
        // nothing.
        m_portalRequest.clear();
        // At exit the call has to reach the portal before the connection
        // goes, but a portal that does not answer must not hold the exit up
        // (it drops the request anyway once this client leaves the bus).
        if (wait)
            m_session.call(close, QDBus::Block, 100);
        else
            m_session.asyncCall(close);
    }
    // Closing the descriptor ends logind's lock.
    m_logindLock = QDBusUnixFileDescriptor();
}

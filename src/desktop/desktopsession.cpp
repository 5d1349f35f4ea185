/*
 * Connects the running player to the desktop: drops on the window, an object on the session bus
 * and the sleep inhibitor. The constructor builds the parts, leaving out the bus object when there
 * is no session bus. After that, start publishes the object and claims the service name, or hands
 * the paths to the player that holds it. Changes of state arrive through PlayerState in
 * stateChanged.
 */
#include "desktopsession.h"

#include "commands/commands.h"
#include "desktop/droptarget.h"
#include "desktop/instanceadaptor.h"
#include "desktop/mprisplayeradaptor.h"
#include "desktop/mprisrootadaptor.h"
#include "desktop/playerstate.h"
#include "desktop/propertiesadaptor.h"
#include "desktop/sleepinhibitor.h"
#include "platform/fsname.h"
#include "playback/player.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>

DesktopSession::DesktopSession(const DesktopWiring &wiring, const QDBusConnection &session,
                               std::function<QDBusConnection()> systemBus, QObject *parent)
    : QObject(parent), m_session(session), m_commands(*wiring.commands)
{
    // Has to come before start puts the file names into a call, as Qt can send only registered
    // types.
    qDBusRegisterMetaType<QList<QByteArray>>();
    const PlayerModel &model = m_commands.player().model();
    m_state = new PlayerState(model, this);
    m_drop = new DropTarget(wiring.window, m_commands);

    if (m_session.isConnected()) {
        m_object = new QObject(this);
        new MprisRootAdaptor(m_object, m_commands);
        m_player = new MprisPlayerAdaptor(m_object, m_session, m_commands, *m_state);
        new InstanceAdaptor(m_object, m_commands);
        new PropertiesAdaptor(m_object, m_session);
        // Every seek the player makes, whoever asked for it.
        connect(&model, &PlayerModel::seeked, m_player, &MprisPlayerAdaptor::announceSeek);
    }
    m_inhibitor = std::make_unique<SleepInhibitor>(m_session, std::move(systemBus));
    connect(m_state, &PlayerState::changed, this, &DesktopSession::stateChanged);
}

DesktopSession::~DesktopSession()
{
    // The inhibition goes first, while the bus connection is still there.
    m_inhibitor.reset();
    if (m_object) {
        m_session.unregisterObject(QLatin1String(kObjectPath));
        // After a hand-over the name belongs to the other player, so it is released only if start
        // claimed it.
        if (m_ownsName)
            m_session.unregisterService(QLatin1String(kServiceName));
    }
}

QByteArray DesktopSession::activationTokenOfLaunch()
{
    const QByteArray wayland = qgetenv("XDG_ACTIVATION_TOKEN");
    // The startup id used on X11 counts only when there is no Wayland token.
    return wayland.isEmpty() ? qgetenv("DESKTOP_STARTUP_ID") : wayland;
}

DesktopSession::Start DesktopSession::start(const QStringList &paths,
                                            const QByteArray &activationToken)
{
    if (!m_object)
        return Start::Run;
    // The object is there before the name, so a caller that finds the name
    // finds the object too.
    if (!m_session.registerObject(QLatin1String(kObjectPath), m_object,
                                  QDBusConnection::ExportAdaptors))
        return Start::Run;
    QDBusConnectionInterface *bus = m_session.interface();
    bus->setTimeout(kHandOverTimeoutMs);
    // DontQueueService makes a taken name come back as refused instead of putting this process in
    // line for it, and DontAllowReplacement keeps a later start from taking the name over.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> claimed = bus->registerService(
        QLatin1String(kServiceName), QDBusConnectionInterface::DontQueueService,
        QDBusConnectionInterface::DontAllowReplacement);
    if (claimed.isValid() && claimed.value() == QDBusConnectionInterface::ServiceRegistered) {
        m_ownsName = true;
        return Start::Run;
    }
    // A failed call does not show that another player holds the name, so nothing is handed over.
    if (!claimed.isValid())
        return Start::Run;

    QList<QByteArray> names;
    // Sent as bytes, because a D-Bus string must be UTF-8 and a file name need not be.
    for (const QString &path : paths)
        names.append(toFileSystemName(path));
    QDBusMessage call = QDBusMessage::createMethodCall(
        QLatin1String(kServiceName), QLatin1String(kObjectPath),
        QLatin1String(InstanceAdaptor::kInterface), QStringLiteral("OpenAndActivate"));
    call << QVariant::fromValue(names) << QString::fromUtf8(activationToken);
    QDBusMessage reply = m_session.call(call, QDBus::Block, kHandOverTimeoutMs);
    // Only this error leads to a second call; a timeout has another error name and ends in Run.
    if (reply.type() == QDBusMessage::ErrorMessage &&
        reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod")) {
        // A player of an earlier version: the paths without the token.
        QDBusMessage open = QDBusMessage::createMethodCall(
            QLatin1String(kServiceName), QLatin1String(kObjectPath),
            QLatin1String(InstanceAdaptor::kInterface), QStringLiteral("Open"));
        open << QVariant::fromValue(names);
        reply = m_session.call(open, QDBus::Block, kHandOverTimeoutMs);
    }
    // Not answered in time (or not a player that knows the call): this one
    // plays on its own.
    return reply.type() == QDBusMessage::ReplyMessage ? Start::HandedOver : Start::Run;
}

void DesktopSession::stateChanged()
{
    const PlayerSnapshot s = m_state->snapshot();
    if (m_player)
        m_player->publishChanges();
    // After shutdown setPlaying gets false even if the snapshot still says Playing.
    if (m_inhibitor)
        m_inhibitor->setPlaying(s.status == PlayerSnapshot::Status::Playing &&
                                !m_commands.player().isShutDown());
}

QDBusConnection DesktopSession::sessionBusIfAny()
{
    // Without an address libdbus would try to start a bus of its own
    // (autolaunch); a player without a session bus just goes without.
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    // Either sign of a bus is enough: an address, or the socket in the runtime folder, such as
    // /run/user/1000/bus. With neither, the name returned was never connected, so isConnected is
    // false and the constructor makes no bus object.
    if (address.isEmpty() &&
        (runtime.isEmpty() ||
         !QFileInfo::exists(QString::fromLocal8Bit(runtime) + QStringLiteral("/bus"))))
        return QDBusConnection(QStringLiteral("vexa-no-session-bus"));
    return QDBusConnection::sessionBus();
}

QDBusConnection DesktopSession::systemBusIfAny()
{
    // The usual socket or an address in the environment is enough to try the bus; otherwise the
    // connection returned is an unconnected one.
    if (!QFileInfo::exists(QStringLiteral("/run/dbus/system_bus_socket")) &&
        qEnvironmentVariableIsEmpty("DBUS_SYSTEM_BUS_ADDRESS"))
        return QDBusConnection(QStringLiteral("vexa-no-system-bus"));
    return QDBusConnection::systemBus();
}

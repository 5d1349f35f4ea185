#pragma once
// The desktop part of the running player: MPRIS2 on the session bus
// (org.mpris.MediaPlayer2.vexa at /org/mpris/MediaPlayer2), one player per
// session, files dropped on the main window, and no suspend while a track
// plays. main() builds it beside the main window; the window knows nothing
// of it. Without a session bus only the dropped files and the command line
// work, silently. UI thread only.
#include <functional>
#include <memory>
#include <QDBusConnection>
#include <QObject>
#include <QStringList>

class Commands;
class DropTarget;
class MprisPlayerAdaptor;
class PlayerState;
class QWidget;
class SleepInhibitor;

// What the desktop part drives: the main window (raised, takes drops) and
// the command layer that every way in goes through, with the player it
// drives. The program's composition (app/) fills it; both must outlive the
// desktop part.
struct DesktopWiring
{
    QWidget *window = nullptr;
    Commands *commands = nullptr;
};

class DesktopSession : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *kServiceName = "org.mpris.MediaPlayer2.vexa";
    static constexpr const char *kObjectPath = "/org/mpris/MediaPlayer2";
    // How long a second start waits for the running player to answer.
    static constexpr int kHandOverTimeoutMs = 1000;

    // session may be a disconnected connection (no bus); systemBus is asked
    // for the system bus only when the sleep inhibitor needs it.
    DesktopSession(const DesktopWiring &wiring, const QDBusConnection &session,
                   std::function<QDBusConnection()> systemBus, QObject *parent = nullptr);
    ~DesktopSession() override;

    enum class Start
    {
        Run,       // this process is the player
        HandedOver // the running player took the paths; this one ends
    };
    // Claims the player's name on the session bus. When another player holds
    // it, hands it the paths (it raises its window) and returns HandedOver if
    // it answered within kHandOverTimeoutMs; otherwise this one runs on its
    // own. Blocks for at most twice that long (a bus that does not answer the
    // claim counts as no player). Call once, before the window shows.
    // activationToken: what this start was launched with
    // (activationTokenOfLaunch), handed over with the paths so that the
    // running player's window may come forward on Wayland.
    Start start(const QStringList &paths, const QByteArray &activationToken = {});

    // The activation token a launcher gave this process: XDG_ACTIVATION_TOKEN
    // (Wayland), else DESKTOP_STARTUP_ID (X11); empty when neither is set.
    // Read it before the application object exists: Qt's platform plugins
    // take these variables for the program's own first window.
    static QByteArray activationTokenOfLaunch();

    // The session's connection has the player's name.
    bool ownsName() const { return m_ownsName; }

    // The user's session bus, or a disconnected connection when there is
    // none (never a bus started for the occasion); the same for the system
    // bus. Any thread: main() connects while the window is being built.
    static QDBusConnection sessionBusIfAny();
    static QDBusConnection systemBusIfAny();

private:
    void stateChanged();

    QDBusConnection m_session;
    Commands &m_commands;
    PlayerState *m_state = nullptr;
    QObject *m_object = nullptr;
    MprisPlayerAdaptor *m_player = nullptr;
    DropTarget *m_drop = nullptr;
    std::unique_ptr<SleepInhibitor> m_inhibitor;
    bool m_ownsName = false;
};

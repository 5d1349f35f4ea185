#include "commands/commands.h"

#include "platform/runerror.h"

#include <algorithm>
#include <exception>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QtDebug>
#include <QTimer>
#include <QWidget>
#include <QWindow>

Commands::Commands(Player &player, TrackListCommands &lists, const PlayerControls &controls,
                   QObject *parent)
    : QObject(parent), m_player(player), m_lists(lists), m_controls(controls),
      m_endProgram([] { QCoreApplication::exit(0); })
{
    // The main window hears when the last modal window over it has closed.
    if (m_controls.Form1)
        m_controls.Form1->installEventFilter(this);
}

void Commands::run(const char *what, const std::function<void()> &operation)
{
    if (m_ended)
        return;
    ++m_depth;
    try {
        operation();
    } catch (const RunError &e) {
        qWarning("%s: error %d %s", what, int(e.number()), e.what());
    } catch (const std::exception &e) {
        qWarning("%s: %s", what, e.what());
    } catch (...) {
        qWarning("%s: unknown error", what);
    }
    --m_depth;
    if (m_depth == 0)
        runKept();
}

bool Commands::takesInput() const
{
    return !m_ended && !m_player.isShutDown() && m_depth == 0 &&
           QApplication::activeModalWidget() == nullptr;
}

void Commands::submit(const char *what, std::function<void()> command, WhileBlocked whileBlocked)
{
    if (m_ended)
        return;
    // The test happens when the request arrives. A Drop command refused here is gone, and giving
    // it again is up to the caller.
    if (!takesInput()) {
        if (whileBlocked == WhileBlocked::Keep)
            m_kept.push_back({what, std::move(command)});
        return;
    }
    // The window may already take input while the timer set in eventFilter has not fired yet.
    // Running this command at once would let it overtake the older ones.
    if (!m_kept.empty()) {
        // Those kept first, then this one.
        m_kept.push_back({what, std::move(command)});
        runKept();
        return;
    }
    run(what, command);
}

void Commands::runKept()
{
    // One at a time, each in the boundary; one that opens a modal window
    // (a message box) holds back the rest until it has closed.
    if (m_runningKept)
        return;
    m_runningKept = true;
    // takesInput is asked again before each command, since the one before may have left a modal
    // window open or ended the program.
    while (!m_kept.empty() && takesInput()) {
        // Taken out of the queue before it runs, because the command may be quit, which clears
        // m_kept, or may let new commands be appended from a nested event loop.
        Kept next = std::move(m_kept.front());
        m_kept.pop_front();
        run(next.what, next.command);
    }
    m_runningKept = false;
    if (m_ended)
        m_kept.clear();
}

bool Commands::eventFilter(QObject *watched, QEvent *event)
{
    // Sent when the last modal window that blocked the main window closes,
    // from inside that window's hiding: the kept commands run afterwards,
    // from the event loop.
    if (event->type() == QEvent::WindowUnblocked && !m_kept.empty())
        QTimer::singleShot(0, this, [this] {
            // When a command is still running, nothing is lost by doing nothing here: its run
            // drains the queue on return.
            if (m_depth == 0)
                runKept();
        });
    // The event is only observed, and the window still receives it.
    return QObject::eventFilter(watched, event);
}

// --- the window's commands ------------------------------------------------------

void Commands::transport(int index)
{
    run("Command1_Click", [this, index] { m_player.Command1_Click(int16_t(index)); });
}

void Commands::addAndNext()
{
    run("Command2_Click", [this] { m_lists.Command2_Click(); });
}

void Commands::seekPressed()
{
    run("Slider1_MouseDown", [this] { m_player.Slider1_MouseDown(); });
}

void Commands::seekReleased()
{
    run("Slider1_MouseUp", [this] { m_player.Slider1_MouseUp(); });
}

void Commands::volumeMoved()
{
    run("Slider2_Scroll", [this] { m_player.Slider2_Scroll(); });
}

void Commands::tick()
{
    // Uses run and not submit, so a tick that arrives while a command waits in a dialog still
    // runs. m_depth then goes from 1 to 2 and back to 1, which leaves the kept commands waiting.
    run("Timer1_Timer", [this] { m_player.Timer1_Timer(); });
}

void Commands::openFileMenu()
{
    run("menu_open_Click", [this] { m_lists.menu_open_Click(); });
}

void Commands::openFolderMenu()
{
    run("menu_openfolder_Click", [this] { m_lists.menu_openfolder_Click(); });
}

void Commands::newPlaylist()
{
    run("menu_playlistnew_Click", [this] { m_lists.menu_playlistnew_Click(); });
}

void Commands::openPlaylistMenu()
{
    run("menu_playlistopen_Click", [this] { m_lists.menu_playlistopen_Click(); });
}

void Commands::overwritePlaylist()
{
    run("menu_overwrite_Click", [this] { m_lists.menu_overwrite_Click(); });
}

void Commands::savePlaylistAs()
{
    run("menu_playlistsave_Click", [this] { m_lists.menu_playlistsave_Click(); });
}

void Commands::quit()
{
    run("menu_end_Click", [this] {
        m_player.shutdown();
        // From here no command runs: the decoder is gone and the loop is leaving.
        m_ended = true;
        m_kept.clear();
        if (m_controls.Timer1)
            m_controls.Timer1->stop();
        m_endProgram();
    });
}

// --- from outside the window ----------------------------------------------------

void Commands::clickTransport(int index)
{
    if (index < 0 || index >= int(m_controls.Command1.size()))
        return;
    submit(
        "click", [this, index] { clickIfEnabled(index); }, WhileBlocked::Drop);
}

void Commands::playPause()
{
    submit(
        "playPause",
        [this] {
            clickIfEnabled(m_controls.Command1[Player::Pause]->isEnabled() ? Player::Pause
                                                                           : Player::Play);
        },
        WhileBlocked::Drop);
}

void Commands::clickIfEnabled(int index)
{
    // As a user's click: a disabled button does nothing.
    if (m_controls.Command1[size_t(index)]->isEnabled())
        m_player.Command1_Click(int16_t(index));
}

void Commands::seekTo(qint64 seconds)
{
    submit(
        "seek",
        [this, seconds] {
            QAbstractSlider *bar = m_controls.Slider1;
            m_player.Slider1_MouseDown();
            bar->setValue(int(std::clamp<qint64>(seconds, bar->minimum(), bar->maximum())));
            m_player.Slider1_MouseUp();
        },
        WhileBlocked::Drop);
}

void Commands::setVolume(int percent)
{
    submit(
        "volume",
        [this, percent] {
            QAbstractSlider *slider = m_controls.Slider2;
            slider->setValue(std::clamp(percent, slider->minimum(), slider->maximum()));
            m_player.Slider2_Scroll();
        },
        WhileBlocked::Drop);
}

void Commands::openPaths(const QStringList &paths)
{
    raiseWindow();
    if (paths.isEmpty())
        return;
    submit(
        "open", [this, paths] { m_lists.openPaths(paths); }, WhileBlocked::Keep);
}

void Commands::raiseWindow(const QByteArray &activationToken)
{
    QWidget *window = m_controls.Form1;
    if (m_ended || m_player.isShutDown() || !window)
        return;
    if (window->isMinimized())
        window->showNormal();
    window->show();
    window->raise();
    // A Wayland compositor brings a window forward only with a token from
    // whoever the user acted on (the launcher of the second start). Qt's
    // Wayland plugin takes it from the environment when it asks for the
    // activation: there only for the moment of asking.
    const bool withToken = !activationToken.isEmpty() && !activationToken.contains('\0') &&
                           QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    if (withToken)
        qputenv("XDG_ACTIVATION_TOKEN", activationToken);
    window->activateWindow();
    if (QWindow *handle = window->windowHandle())
        handle->requestActivate();
    if (withToken)
        qunsetenv("XDG_ACTIVATION_TOKEN");
}

void Commands::quitFromOutside()
{
    submit(
        "quit", [this] { quit(); }, WhileBlocked::Keep);
}

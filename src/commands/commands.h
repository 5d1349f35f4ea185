#pragma once
// The player's commands, one way in for all who give them: the main window's
// buttons, menus, seek bar, volume slider and tick, and from outside the
// window the desktop (MPRIS and media keys, a second start's hand-over, a
// dropped file, OpenUri) and the command line. Each command runs inside the
// one error boundary (run): nothing it throws goes further, it is logged with
// qWarning, and the program goes on. After shutdown no command runs.
//
// A command from outside the window (submit) finds the window as a user
// would: while a modal window is open (a file dialog, a message box, the
// About box, a list window, the folder chooser), or while a command is still
// running inside one, the window takes no input. Then a command that opens
// files or ends the program is kept and runs once the last modal window has
// closed and the running command has ended, in the order they came; the
// transport, seek and volume commands, which act on what the window shows
// at the moment they are given, are dropped as a click on the blocked window
// would be. UI thread only.
#include "lists/tracklistcommands.h"
#include "playback/player.h"
#include "playback/playercontrols.h"

#include <deque>
#include <functional>
#include <QByteArray>
#include <QObject>
#include <QStringList>

class Commands : public QObject
{
    Q_OBJECT
public:
    // All must outlive the commands; controls are the ones the player drives,
    // controls.Form1 the main window (watched for the end of modal windows,
    // raised when files come from outside).
    Commands(Player &player, TrackListCommands &lists, const PlayerControls &controls,
             QObject *parent = nullptr);

    // The boundary: runs operation, named what in the log, unless the program
    // has ended. Commands kept while the window was blocked run after the
    // outermost one returns.
    void run(const char *what, const std::function<void()> &operation);

    enum class WhileBlocked
    {
        Keep, // runs once the window takes input again
        Drop  // does nothing, as a click on the blocked window
    };
    // A command from outside the window: runs now when the window takes
    // input, else is kept or dropped.
    void submit(const char *what, std::function<void()> command, WhileBlocked whileBlocked);
    // Whether the window takes input now: no modal window open, no command
    // running, not ended.
    bool takesInput() const;
    // Commands kept, waiting for the window.
    size_t keptCount() const { return m_kept.size(); }

    // --- the window's commands ------------------------------------------------
    // The transport command, 0..4 (Player::Action).
    void transport(int index);
    // Add the current track to the playlist, then next.
    void addAndNext();
    void seekPressed();
    void seekReleased();
    void volumeMoved();
    void tick();
    void openFileMenu();
    void openFolderMenu();
    void newPlaylist();
    void openPlaylistMenu();
    void overwritePlaylist();
    void savePlaylistAs();
    // Shutdown, then the end of the program: from here on no command runs.
    void quit();
    bool hasEnded() const { return m_ended; }
    // How the program ends after shutdown; by default the event loop is left
    // (QCoreApplication::exit). Tests replace it.
    void setEndProgram(std::function<void()> end) { m_endProgram = std::move(end); }

    // --- from outside the window --------------------------------------------
    // A click on transport button 0..4: nothing while it is disabled.
    void clickTransport(int index);
    // Pause while the pause button is enabled, else play.
    void playPause();
    // Through the seek bar: pressed, moved to seconds (held within its
    // range), released.
    void seekTo(qint64 seconds);
    // The volume slider moved to percent (held within its range).
    void setVolume(int percent);
    // Files, folders and playlists as the menu command each stands for
    // (TrackListCommands::openPaths). The window is raised first, so that
    // the user sees something came also while it waits for a modal window.
    void openPaths(const QStringList &paths);
    // The main window on top (also while a modal window is open).
    // activationToken: what a launcher gave the program's second start, with
    // which a Wayland compositor lets the window come forward (empty: none).
    void raiseWindow(const QByteArray &activationToken = {});
    // The 終了(&X) command from outside.
    void quitFromOutside();

    Player &player() { return m_player; }
    TrackListCommands &trackListCommands() { return m_lists; }
    const PlayerControls &controls() const { return m_controls; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Kept
    {
        const char *what;
        std::function<void()> command;
    };
    void runKept();
    // Transport button index clicked as a user would: nothing while it is
    // disabled.
    void clickIfEnabled(int index);

    Player &m_player;
    TrackListCommands &m_lists;
    PlayerControls m_controls;
    std::function<void()> m_endProgram;
    std::deque<Kept> m_kept;
    int m_depth = 0;
    bool m_runningKept = false;
    bool m_ended = false;
};

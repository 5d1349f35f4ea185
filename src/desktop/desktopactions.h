#pragma once
// What the desktop's ways in (the session bus, the command line of a second
// start, dropped files) may do to the player: exactly what the window's
// buttons, seek bar, volume slider and menu commands do, as commands of the
// one command layer (Commands), which runs each in its error boundary and
// keeps or drops what comes while a modal window is open. UI thread only.
#include "playback/playercontrols.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class Commands;
class Player;
struct TrackLists;

// The parts of the running program that the desktop part drives and reads;
// the program's composition (app/) fills it. Everything must outlive the
// desktop part.
struct DesktopWiring
{
    QWidget *window = nullptr; // the main window: raised, takes drops
    PlayerControls controls;   // its buttons and sliders, read for the state
    Player *player = nullptr;
    TrackLists *lists = nullptr;
    Commands *commands = nullptr;
};

class DesktopActions
{
public:
    explicit DesktopActions(const DesktopWiring &wiring);

    const DesktopWiring &wiring() const { return m_w; }

    // False while a modal window is open, a command runs or after shutdown.
    bool takesInput() const;

    // A click on transport button 0..4 (play, pause, stop, previous, next):
    // like a user's, it does nothing while that button is disabled, and
    // nothing while the window is blocked by a modal window.
    void click(int button);
    // Pause while the pause button is enabled, else play.
    void playPause();
    // Through the seek bar: pressed, moved to seconds (held within its
    // range), released.
    void seekTo(qint64 seconds);
    // The volume slider moved to percent (held within 0..100).
    void setVolume(int percent);
    // Opens paths as the menu command each stands for
    // (TrackListCommands::openPaths); raises the window first. Kept while a
    // modal window is open, and opened once it has closed.
    void openPaths(const QStringList &paths);
    // Shows the main window on top (also while a modal window is open);
    // with the activation token a second start was launched with, if any.
    void raise(const QByteArray &activationToken = {});
    // The 終了(&X) command; kept while a modal window is open.
    void quit();

private:
    DesktopWiring m_w;
};

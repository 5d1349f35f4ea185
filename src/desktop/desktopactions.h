#pragma once
// What the desktop's ways in (the session bus, the command line of a second
// start, dropped files) may do to the player: exactly what the window's
// buttons, seek bar, volume slider and menu commands do, through the same
// handlers. Each action runs in its own error boundary, like a window event:
// nothing it throws goes further. While a modal window is open (a file
// dialog, a list window, a message box) the main window takes no input, and
// so no action runs either; once the player has shut down, none runs again.
// UI thread only.
#include "playback/playercontrols.h"

#include <functional>
#include <QPointer>
#include <QString>
#include <QStringList>

class FolderListing;
class Player;
class TrackListCommands;
struct TrackLists;

// The parts of the running program that the desktop part drives; main()
// fills it from the main window. Everything must outlive the desktop part.
struct DesktopWiring
{
    QWidget *window = nullptr;         // the main window: raised, takes drops
    PlayerControls controls;           // its buttons and sliders
    QAction *quit = nullptr;           // the 終了(&X) command
    std::function<void()> seekPressed; // the seek bar's mouse-down handler
    std::function<void()> seekReleased;
    Player *player = nullptr;
    TrackLists *lists = nullptr;
    TrackListCommands *commands = nullptr;
    FolderListing *listing = nullptr; // for folders among several paths
};

class DesktopActions
{
public:
    explicit DesktopActions(const DesktopWiring &wiring);

    const DesktopWiring &wiring() const { return m_w; }

    // False while a modal window is open or after shutdown: then every
    // action below does nothing.
    bool takesInput() const;

    // A click on transport button 0..4 (play, pause, stop, previous, next):
    // like a user's, it does nothing while that button is disabled.
    void click(int button);
    // Pause while the pause button is enabled, else play.
    void playPause();
    // Through the seek bar: pressed, moved to seconds (held within its
    // range), released.
    void seekTo(qint64 seconds);
    // The volume slider moved to percent (held within 0..100), as a drag
    // moves it.
    void setVolume(int percent);
    // Opens paths as the same command line would: one MP3 file as the
    // open-file command, one folder as the open-folder command, one .m3u
    // file as the open-playlist command and then its first entry plays;
    // several paths (a folder's files, a playlist's entries in their place)
    // become the queue in order, the first plays.
    void openPaths(const QStringList &paths);
    // Shows the main window on top (also while a modal window is open).
    void raise();
    // The 終了(&X) command.
    void quit();

private:
    template <class F> void run(const char *what, F &&action);
    void openPlaylistAndPlay(const QString &path);
    QStringList tracksOf(const QStringList &paths) const;

    DesktopWiring m_w;
};

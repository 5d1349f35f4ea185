#pragma once
// The main window: a narrow strip with the seek bar, five transport buttons,
// the add-to-playlist button, the volume slider and the menu bar with the time
// display. The window only lays out its controls and turns each event into an
// operation of the player or the track-list commands.
//
// Every event handler is an error boundary: whatever an operation throws ends
// that handler and nothing else. After shutdown no handler runs any more.
// UI thread only.
#include "lists/tracklist.h"
#include "lists/tracklistcommands.h"
#include "platform/commondialog.h"
#include "platform/msgbox.h"
#include "engine/vbmp3.h"
#include "playback/player.h"
#include "ui/busycursor.h"
#include "ui/form3.h"
#include "ui/seekslider.h"
#include "ui/stripgeometry.h"

#include <array>
#include <functional>
#include <memory>

class FolderBrowser;
class FolderListing;
class HelpViewer;
#include <QAction>
#include <QColor>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QSize>
#include <QSlider>
#include <QTimer>

class Form1 : public QMainWindow
{
    Q_OBJECT
public:
    // Everything passed in must outlive the window: the decoder, the store,
    // the file dialog and message box, and for the other commands the folder
    // listing and chooser of the open-folder command and the help viewer.
    // The window makes itself the owner of the dialog, the message box and
    // the chooser.
    Form1(Vbmp3 &decoder, TrackLists &lists, CommonDialog &dialog, MsgBox &msgBox,
          FolderListing &listing, FolderBrowser &browser, HelpViewer &help,
          QWidget *parent = nullptr);
    ~Form1() override;

    // Start-up: shows the window, draws the rule under the menu bar and runs
    // the player's start-up. Call once, before the event loop runs.
    void Form_Load();

    // How the program ends after shutdown; by default the event loop is left
    // (QCoreApplication::exit). Tests replace it.
    void setEndProgram(std::function<void()> end) { m_endProgram = std::move(end); }
    bool hasEnded() const { return m_ended; }

    Player &player() { return *m_player; }
    TrackListCommands &commands() { return *m_commands; }

    // Outer size and client width in twips (see StripGeometry).
    int Width() const;
    int Height() const;
    int ScaleWidth() const;
    // The colour of the light line of the rule: #E0E0E0 after start-up drew
    // it, white after a resize.
    QColor ruleLightColour() const { return m_ruleLight; }

    // Controls.
    SeekSlider *Slider1 = nullptr;
    std::array<QPushButton *, 5> Command1 = {};
    QPushButton *Command2 = nullptr;
    QSlider *Slider2 = nullptr;
    QTimer *Timer1 = nullptr;

    // Menu bar.
    QMenu *menu_file = nullptr;
    QAction *menu_open = nullptr;
    QAction *menu_openfolder = nullptr;
    QAction *k3 = nullptr;
    QAction *menu_playlistnew = nullptr;
    QAction *menu_playlistopen = nullptr;
    QAction *menu_overwrite = nullptr;
    QAction *menu_playlistsave = nullptr;
    QAction *k1 = nullptr;
    QAction *menu_end = nullptr;
    QAction *k2 = nullptr;
    QAction *menu_nowtime = nullptr;
    QAction *menu_playlist = nullptr;
    QAction *menu_editingplaylist = nullptr;
    QMenu *menu_help = nullptr;
    QAction *menu_showhelp = nullptr;
    QAction *k4 = nullptr;
    QAction *menu_version = nullptr;

public slots:
    void Form_Resize();
    void Form_Unload();
    void Command1_Click(int Index);
    void Command2_Click();
    void Slider1_MouseDown();
    void Slider1_MouseUp();
    void Slider2_Scroll();
    void Timer1_Timer();
    void menu_open_Click();
    void menu_openfolder_Click();
    void menu_playlistnew_Click();
    void menu_playlistopen_Click();
    void menu_overwrite_Click();
    void menu_playlistsave_Click();
    void menu_end_Click();
    void menu_nowtime_Click();
    void menu_playlist_Click();
    void menu_editingplaylist_Click();
    void menu_showhelp_Click();
    void menu_version_Click();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    class Client;

    // Builds the controls and the menu bar; returns what the player drives.
    PlayerControls buildWindow();
    void buildMenus();
    // Runs one event's operation; nothing it throws goes further.
    template <class F> void handle(const char *event, F &&operation);
    void end();
    void setOuterSize(QSize twips);
    void setSizeHints(int menuHeight);
    void nameControlsForScreenReaders();

    // The window is built in the constructor's body, when every member below
    // has its initial value; the player and the commands, which need the
    // built controls, are made after it. So no member initialiser ever runs
    // window code.
    Client *m_client = nullptr;
    TrackLists &m_lists;
    HelpViewer &m_help;
    std::unique_ptr<Player> m_player;
    BusyCursor m_busyCursor;
    std::unique_ptr<TrackListCommands> m_commands;
    Form3State m_form3State;
    std::function<void()> m_endProgram;
    bool m_ended = false;
    QColor m_ruleLight = Qt::white;
    StripGeometry m_geometry;
    int m_hintedMenuHeight = 0;
};

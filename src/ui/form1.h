#pragma once
// The main window: a narrow strip with the seek bar, five transport buttons,
// the add-to-playlist button, the volume slider and the menu bar with the time
// display. The window only lays out its controls and turns each event into a
// command of the command layer (Commands), which runs it in its error
// boundary; the program (app/) composes the player, the track-list commands
// and the command layer around the window. After shutdown no handler runs
// any more. UI thread only.
#include "commands/commands.h"
#include "lists/tracklist.h"
#include "playback/playercontrols.h"
#include "ui/form3.h"
#include "ui/seekslider.h"
#include "ui/stripgeometry.h"

#include <array>
#include <functional>
#include <QAction>
#include <QColor>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSize>
#include <QSlider>
#include <QTimer>

class HelpViewer;

class Form1 : public QMainWindow
{
    Q_OBJECT
public:
    // Builds the window and its controls; lists (shown by the list windows)
    // and help must outlive it. Its events do nothing until setCommands.
    Form1(TrackLists &lists, HelpViewer &help, QWidget *parent = nullptr);
    ~Form1() override;

    // What the player drives: the window's buttons, sliders, tick and time
    // display.
    PlayerControls playerControls() const;
    // The command layer the window's events go to (it may go before the
    // window: then the events do nothing).
    void setCommands(Commands &commands);

    // Start-up: shows the window, draws the rule under the menu bar and runs
    // the player's start-up. Call once, before the event loop runs.
    void Form_Load();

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

    void buildWindow();
    void buildMenus();
    // Runs one event's operation in the command layer's boundary.
    void handle(const char *event, const std::function<void()> &operation);
    void setOuterSize(QSize twips);
    void setSizeHints(int menuHeight);
    void nameControlsForScreenReaders();

    Client *m_client = nullptr;
    TrackLists &m_lists;
    HelpViewer &m_help;
    QPointer<Commands> m_commands;
    Form3State m_form3State;
    QColor m_ruleLight = Qt::white;
    StripGeometry m_geometry;
    int m_hintedMenuHeight = 0;
};

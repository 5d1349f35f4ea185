#pragma once
// The program composed: the main window, the player that drives its
// controls, the track-list commands, and the command layer that every way in
// goes through (the window's events, and through desktopWiring the desktop
// part). main() builds one on the real seams; the tests build it on their
// doubles, so they reach the window as the program does. UI thread only.
#include "commands/commands.h"
#include "desktop/desktopsession.h"
#include "lists/tracklistcommands.h"
#include "playback/player.h"
#include "ui/busycursor.h"
#include "ui/form1.h"

class CommonDialog;
class FolderBrowser;
class FolderListing;
class HelpViewer;
class MsgBox;
class Vbmp3;
struct TrackLists;

class Program
{
public:
    // Everything passed in must outlive the program. The window becomes the
    // owner of the dialog, the message box and the folder chooser, so that
    // they stay over it whichever window is active when they open.
    Program(Vbmp3 &decoder, TrackLists &lists, CommonDialog &dialog, MsgBox &msgBox,
            FolderListing &listing, FolderBrowser &browser, HelpViewer &help);
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    Form1 &form() { return m_form; }
    Player &player() { return m_player; }
    TrackListCommands &trackListCommands() { return m_trackListCommands; }
    Commands &commands() { return m_commands; }

    // What the desktop part drives and reads.
    DesktopWiring desktopWiring();

private:
    Form1 m_form;
    Player m_player;
    BusyCursor m_busyCursor;
    TrackListCommands m_trackListCommands;
    Commands m_commands;
};

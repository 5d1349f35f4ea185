/*
 * Builds the window, the player and the command objects on the parts passed in and ties them
 * together; the declaration order of the members matters, because the player takes the form's
 * controls.
 */
#include "app/program.h"

#include "platform/commondialog.h"
#include "platform/folderbrowser.h"
#include "platform/msgbox.h"

Program::Program(Vbmp3 &decoder, TrackLists &lists, CommonDialog &dialog, MsgBox &msgBox,
                 FolderListing &listing, FolderBrowser &browser, HelpViewer &help)
    : m_form(lists, help), m_player(decoder, lists, dialog, msgBox, m_form.playerControls()),
      m_trackListCommands(lists, dialog, msgBox, m_player, listing, browser),
      m_commands(m_player, m_trackListCommands, m_form.playerControls())
{
    dialog.setOwner(&m_form);
    msgBox.setOwner(&m_form);
    browser.setOwner(&m_form);
    m_trackListCommands.setBusyIndicator(&m_busyCursor);
    // The window is built before the commands exist, so it gets them here.
    m_form.setCommands(m_commands);
}

DesktopWiring Program::desktopWiring()
{
    DesktopWiring w;
    w.window = &m_form;
    w.commands = &m_commands;
    return w;
}

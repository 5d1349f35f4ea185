#pragma once
// The main window on the program's own file dialog, message box and folder
// chooser (made without an owner, as main makes them), with a scripted
// decoder and the real folder listing; loaded, its end replaced by nothing.
#include "app/program.h"
#include "common/scripteddecoder.h"
#include "common/scripteddialogs.h"
#include "lists/tracklist.h"
#include "platform/folderlisting.h"
#include "platform/qtcommondialog.h"
#include "platform/qtfolderbrowser.h"
#include "platform/qtmsgbox.h"
#include "ui/form1.h"

#include <functional>

struct RealDialogsWindow
{
    ScriptedDecoder decoder;
    TrackLists lists;
    QtCommonDialog dialog;
    QtMsgBox msgBox;
    PosixFolderListing listing;
    QtFolderBrowser chooser;
    RecordingHelpViewer help;
    Program program{decoder, lists, dialog, msgBox, listing, chooser, help};
    Form1 &form = program.form();

    // prepare runs on the decoder and the store before start-up.
    explicit RealDialogsWindow(const std::function<void(RealDialogsWindow &)> &prepare = {})
    {
        program.commands().setEndProgram([] {});
        if (prepare)
            prepare(*this);
        form.Form_Load();
    }
};

#pragma once
// The main window on scripted seams (decoder, dialog, message box, chooser,
// help) and the real folder listing; its end only counted. The window may
// also be built later on another decoder: one put in front of the scripted
// one, or the real engine.
#include "app/program.h"
#include "common/scripteddecoder.h"
#include "common/scripteddialogs.h"
#include "lists/tracklist.h"
#include "platform/folderlisting.h"
#include "ui/form1.h"

#include <memory>
#include <QTest>

struct ScriptedWindow
{
    ScriptedDecoder decoder;
    TrackLists lists;
    ScriptedDialog dialog;
    RecordingMsgBox msgBox;
    PosixFolderListing listing;
    ScriptedBrowser browser;
    RecordingHelpViewer help;
    int ends = 0;
    std::unique_ptr<Program> program;
    Form1 *form = nullptr; // program's window

    // load: run start-up (and forget the decoder calls it made).
    explicit ScriptedWindow(bool load = true)
    {
        build(decoder);
        if (load)
            this->load();
    }
    // No window yet: build() makes it.
    struct Later
    {
    };
    explicit ScriptedWindow(Later) {}

    // The window on that decoder, which must outlive it.
    void build(Vbmp3 &decoderSeen)
    {
        program =
            std::make_unique<Program>(decoderSeen, lists, dialog, msgBox, listing, browser, help);
        form = &program->form();
        program->commands().setEndProgram([this] { ++ends; });
    }
    // Start-up, and forget the decoder calls it made.
    void load()
    {
        form->Form_Load();
        decoder.calls.clear();
    }

    // A track loaded as queue entry 1 of a queue of one.
    void loadTrack()
    {
        lists.strQueue.write(1, QStringLiteral("/music/a.mp3"));
        lists.setLngQueueCount(1);
        lists.lngQueueIndex = 1;
        QString name = lists.strQueue.read(1);
        QVERIFY(program->player().Mp3FileOpen(name));
        decoder.calls.clear();
    }
};

#pragma once
// The playback subsystem: start-up and shutdown of the decoder, loading a
// track, the transport command with its button states, the progress tick,
// seeking and volume. Every function runs on the UI thread and returns without
// waiting for the decoder, except where a modal dialog or message box is shown.
//
// Errors: only the transport command's open prompt traps errors (it ends the
// command quietly); everything else lets a RunError travel to the caller, whose
// event handler is the outer boundary.
#include "engine/vbmp3.h"
#include "lists/playerhooks.h"
#include "lists/tracklist.h"
#include "platform/commondialog.h"
#include "platform/msgbox.h"
#include "playback/playercontrols.h"
#include "playback/playermodel.h"

#include <cstdint>
#include <QString>

class Player : public PlayerHooks
{
public:
    // The action numbers of the transport command (the Index of Command1).
    enum Action : int16_t
    {
        Play = 0,
        Pause = 1,
        Stop = 2,
        Previous = 3,
        Next = 4
    };

    // Every control in controls must be set and outlive the player.
    Player(Vbmp3 &decoder, TrackLists &lists, CommonDialog &dialog, MsgBox &msgBox,
           const PlayerControls &controls);

    // Everything of start-up that follows showing the window and drawing its
    // rule: dialog settings, first button states and tooltips, decoder
    // initialisation and options, the volume slider from the decoder's volume,
    // the first time display, focus on play. Reports failures by message box
    // and always completes.
    void startUp();

    // Stops and frees the decoder. From then on the player makes no decoder
    // call at all, whatever event still reaches it: ending the program is the
    // caller's business.
    void shutdown();
    bool isShutDown() const { return m_decoder == &m_afterShutdown; }

    // Stops and closes the current track, then opens strFileName. On success it
    // becomes the current track (caption, seek bar range, time display, tick
    // on); on failure nothing but the decoder has changed. strFileName is
    // rewritten with the name as it comes back from the file-system form.
    bool Mp3FileOpen(QString &strFileName) override;

    // The transport command, Index 0..4 (see Action). While no track has been
    // chosen yet it first asks for a file; that path traps every error.
    void Command1_Click(int16_t Index) override;

    // Status 0 stopped, 1 playing, 2 paused becomes the model's status, and
    // the buttons show it: the enabled states of play, pause, stop and add,
    // and the keyboard focus.
    void ButtonEnabled(int32_t mp3Status);

    // The 100 ms progress tick: mirrors the decoder's position onto the seek
    // bar and the time display; on a stopped decoder turns itself off.
    void Timer1_Timer();

    // Any mouse button pressed on the seek bar: the tick stops moving the thumb.
    void Slider1_MouseDown();
    // Released: seek to the thumb's position; the tick resumes unless the
    // decoder has stopped, which gives the stopped buttons (a track may have
    // ended while the bar was held).
    void Slider1_MouseUp();
    // The volume slider moved: both channels get its value.
    void Slider2_Scroll();

    // The place heard in microseconds, for the desktop's media controls:
    // while a track plays or is paused, the decoder's own place, which
    // follows the sound between the ticks; while stopped, the seek bar's
    // place that the time display shows (where play starts next).
    int64_t positionUs();

    int32_t lngTotalSec() const { return m_lngTotalSec; }
    const QString &strTotalTime() const { return m_strTotalTime; }

    // The player's state, changed by the operations above as they change the
    // window.
    const PlayerModel &model() const { return m_model; }

private:
    // Stands in for the decoder once it has been freed: every call is a no-op.
    class AfterShutdown : public Vbmp3
    {
    public:
        int32_t vbmp3_init() override { return 0; }
        int32_t vbmp3_setVbmp3Option(const Vbmp3Option *) override { return 0; }
        int32_t vbmp3_getVolume(int32_t *, int32_t *) override { return 0; }
        void vbmp3_setVolume(int32_t, int32_t) override {}
        int32_t vbmp3_open(const char *, Vbmp3TrackInfo *) override { return 0; }
        int32_t vbmp3_play() override { return 0; }
        void vbmp3_seek(int32_t) override {}
        int32_t vbmp3_getState(int32_t *position) override;
        void vbmp3_pause() override {}
        void vbmp3_restart() override {}
        void vbmp3_stop() override {}
        void vbmp3_close() override {}
        void vbmp3_free() override {}
    };

    void runCommand(int16_t Index);
    // The buttons as the model's status gives them.
    void showStatus();
    // The position becomes seconds; the time display shows it.
    void showTime(int32_t seconds);

    Vbmp3 *m_decoder;
    AfterShutdown m_afterShutdown;
    TrackLists &m_lists;
    CommonDialog &m_dialog;
    MsgBox &m_msgBox;
    PlayerControls m_controls;

    int32_t m_lngTotalSec = 0;
    QString m_strTotalTime;
    // The seconds the time display shows (-1: none yet): a tick that finds
    // the same position and display leaves the text alone.
    int32_t m_shownSec = -1;
    PlayerModel m_model;
};

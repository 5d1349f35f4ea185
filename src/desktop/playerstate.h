#pragma once
// The player's state as the main window shows it, for the desktop: playing,
// paused or stopped as the buttons tell it (so also after a track has ended
// by itself, once the progress tick has set the buttons), what the buttons
// can do, the loaded track and its tags, the seek bar's place and the
// volume slider's value. changed() is emitted once after any event that may
// have changed one of them (button states, the caption, the seek bar's
// range, the volume slider, a new track), when control has gone back to the
// event loop: the buttons are set one by one, and no half-set state is
// reported. UI thread only.
#include "desktop/desktopactions.h"

#include <QObject>
#include <QString>
#include <QStringList>

class DecoderTap;

struct PlayerSnapshot
{
    enum class Status
    {
        Stopped,
        Playing,
        Paused
    };
    Status status = Status::Stopped;
    bool canPlay = false;
    bool canPause = false;
    bool canGoNext = false;
    bool canGoPrevious = false;
    bool canSeek = false;
    bool hasTrack = false;
    quint64 trackNumber = 0; // counts the tracks loaded; a new one each load
    QString path;            // the loaded track
    QString title;           // its tag's title, else its file name
    QString artist;          // its tag's artist; may be empty
    qint64 lengthSec = 0;
    int volume = 0; // 0..100

    bool operator==(const PlayerSnapshot &) const = default;
};

class PlayerState : public QObject
{
    Q_OBJECT
public:
    PlayerState(const DesktopWiring &wiring, const DecoderTap &tap, QObject *parent = nullptr);

    PlayerSnapshot snapshot() const;
    // The seek bar's place, in whole seconds.
    qint64 positionSec() const;

    static QString statusName(PlayerSnapshot::Status status);

    // Something else may have changed the state (a track was opened):
    // changed() follows from the event loop.
    void noteChange();

signals:
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    DesktopWiring m_w;
    const DecoderTap &m_tap;
    bool m_scheduled = false;
};

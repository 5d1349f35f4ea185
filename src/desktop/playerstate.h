#pragma once
// The player's state as the desktop part publishes it, read from the
// player's model (PlayerModel): playing, paused or stopped, what the
// transport can do, the loaded track and its tags, the position and the
// volume. changed() is emitted once after any change of the status, the
// track or the volume, when control has gone back to the event loop, so that
// one command that changes several of them is published as one change. UI
// thread only.
#include "playback/playermodel.h"

#include <QObject>
#include <QString>

struct PlayerSnapshot
{
    using Status = PlayerModel::Status;
    Status status = Status::Stopped;
    bool canPlay = false;
    bool canPause = false;
    bool canGoNext = false;
    bool canGoPrevious = false;
    bool canSeek = false;
    bool hasTrack = false;
    quint64 serial = 0; // counts the tracks loaded; a new one each load
    QString path;       // the loaded track
    QString title;      // its tag's title, else its file name
    QString artist;     // the tags' artist, album and track number; may be empty or 0
    QString album;
    int32_t trackNumber = 0;
    qint64 lengthSec = 0;
    int volume = 0; // 0..100

    bool operator==(const PlayerSnapshot &) const = default;
};

class PlayerState : public QObject
{
    Q_OBJECT
public:
    // model must outlive this.
    explicit PlayerState(const PlayerModel &model, QObject *parent = nullptr);

    PlayerSnapshot snapshot() const;
    // The position the window shows, in whole seconds.
    qint64 positionSec() const { return m_model.position(); }

    static QString statusName(PlayerSnapshot::Status status);

signals:
    void changed();

private:
    void noteChange();

    const PlayerModel &m_model;
    bool m_scheduled = false;
};

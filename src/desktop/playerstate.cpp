#include "playerstate.h"

#include "platform/legacytext.h"

#include <QFileInfo>
#include <QTimer>

PlayerState::PlayerState(const PlayerModel &model, QObject *parent)
    : QObject(parent), m_model(model)
{
    // The position is not published (clients follow it from Seeked), so
    // the progress tick's moves wake nothing here.
    connect(&m_model, &PlayerModel::statusChanged, this, &PlayerState::noteChange);
    connect(&m_model, &PlayerModel::trackChanged, this, &PlayerState::noteChange);
    connect(&m_model, &PlayerModel::volumeChanged, this, &PlayerState::noteChange);
}

void PlayerState::noteChange()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_scheduled = false;
        emit changed();
    });
}

PlayerSnapshot PlayerState::snapshot() const
{
    PlayerSnapshot s;
    s.status = m_model.status();
    // Play acts in every state: it plays, resumes, or (as the play/pause
    // toggle) pauses. Previous and next are never disabled.
    s.canPlay = true;
    s.canGoNext = true;
    s.canGoPrevious = true;
    s.hasTrack = m_model.hasTrack();
    // Desktops offer the pause button by this: whenever a track is loaded,
    // also while paused (PlayPause resumes then) and stopped.
    s.canPause = s.hasTrack;
    s.canSeek = s.hasTrack;
    if (s.hasTrack) {
        const PlayerModel::Track &t = m_model.track();
        s.serial = t.serial;
        s.path = t.path;
        s.lengthSec = t.lengthSec;
        // Without a tag, the file's name as the windows show it.
        s.title = t.title.isEmpty() ? shownPath(QFileInfo(t.path).fileName()) : t.title;
        s.artist = t.artist;
        s.album = t.album;
        s.trackNumber = t.trackNumber;
    }
    s.volume = m_model.volume();
    return s;
}

QString PlayerState::statusName(PlayerSnapshot::Status status)
{
    switch (status) {
    case PlayerSnapshot::Status::Playing:
        return QStringLiteral("Playing");
    case PlayerSnapshot::Status::Paused:
        return QStringLiteral("Paused");
    case PlayerSnapshot::Status::Stopped:
        break;
    }
    return QStringLiteral("Stopped");
}

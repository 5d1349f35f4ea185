/*
 * Status, position and volume signal only a changed value, while a track is announced on every
 * call.
 */
#include "playermodel.h"

void PlayerModel::setStatus(Status status)
{
    if (status == m_status)
        return;
    m_status = status;
    emit statusChanged(status);
}

void PlayerModel::setTrack(Track track)
{
    // Counted from the old track, so this must come before m_track is overwritten.
    track.serial = m_track.serial + 1;
    m_track = std::move(track);
    emit trackChanged();
}

void PlayerModel::setPosition(int32_t seconds)
{
    if (seconds == m_position)
        return;
    m_position = seconds;
    emit positionChanged(seconds);
}

void PlayerModel::setVolume(int volume)
{
    if (volume == m_volume)
        return;
    m_volume = volume;
    emit volumeChanged(volume);
}

#pragma once
// The player's state as one object: stopped, playing or paused as the
// transport buttons show it; the loaded track with its length and tags; the
// position that the seek bar and the time display show; the volume slider's
// value. Only the Player changes it, at the moment it changes the window;
// each change is announced by a signal, after the new value is in place.
// Whatever shows the player's state (the window's buttons and time display,
// the desktop part) follows this object instead of reading widgets back.
// UI thread only.
#include <cstdint>
#include <QObject>
#include <QString>

class Player;

class PlayerModel : public QObject
{
    Q_OBJECT
public:
    enum class Status
    {
        Stopped,
        Playing,
        Paused
    };
    Q_ENUM(Status)

    struct Track
    {
        QString path;          // as the name came back from the file system's form
        int32_t lengthSec = 0; // whole seconds
        QString title;         // the tags, where the file has them; else empty
        QString artist;
        QString album;
        int32_t trackNumber = 0; // 0: none in the tags
        // Counts the loads: each successful load is a new track, also of the
        // same file again. 0 before the first.
        quint64 serial = 0;

        bool operator==(const Track &) const = default;
    };

    explicit PlayerModel(QObject *parent = nullptr) : QObject(parent) {}

    Status status() const { return m_status; }
    // A track has been loaded (a later failed load keeps it: the window goes
    // on showing its path and length).
    bool hasTrack() const { return m_track.serial != 0; }
    const Track &track() const { return m_track; }
    // Whole seconds: the place the time display shows (0 before any track).
    int32_t position() const { return m_position; }
    // The volume slider's value, 0..100.
    int volume() const { return m_volume; }

signals:
    void statusChanged(PlayerModel::Status status);
    // A track was loaded: track() holds it.
    void trackChanged();
    void positionChanged(int32_t seconds);
    void volumeChanged(int volume);
    // The player asked the decoder to seek (the seek bar released, or play
    // from the stopped state at the seek bar's place), to seconds.
    void seeked(int32_t seconds);

private:
    friend class Player;

    void setStatus(Status status);
    void setTrack(Track track);
    void setPosition(int32_t seconds);
    void setVolume(int volume);
    void noteSeek(int32_t seconds) { emit seeked(seconds); }

    Status m_status = Status::Stopped;
    Track m_track;
    int32_t m_position = 0;
    int m_volume = 0;
};

#pragma once
// org.mpris.MediaPlayer2.Player on the player's object. The methods do what
// the window's buttons and seek bar do (Commands); they answer at once
// and the work runs from the event loop right after, so a file dialog that
// the play button opens never holds up the caller. Properties are read from
// the player's model (through PlayerState); publishChanges() sends
// PropertiesChanged with the new values of every property that changed
// since it last ran. UI thread only.
#include "desktop/playerstate.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QVariantMap>

class Commands;

class MprisPlayerAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canPause)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ canControl)

public:
    static constexpr qint64 kMicroseconds = 1000000;

    MprisPlayerAdaptor(QObject *object, const QDBusConnection &bus, Commands &commands,
                       const PlayerState &state);

    // mpris:trackid of a snapshot's track: /org/mpris/MediaPlayer2/TrackList/NoTrack
    // while none is loaded, else one path per load.
    static QDBusObjectPath trackId(const PlayerSnapshot &s);
    static QVariantMap metadataOf(const PlayerSnapshot &s);

    QString playbackStatus() const;
    double rate() const { return 1.0; }
    // The player plays at its one speed: MinimumRate = MaximumRate = 1.0,
    // so any other rate is ignored, as MPRIS2 asks.
    void setRate(double) {}
    QVariantMap metadata() const;
    double volume() const;
    // Any finite value; held within 0..1 (the slider's 0..100). A value of
    // another type never gets here (PropertiesAdaptor refuses it).
    void setVolume(double volume);
    // The place heard, in microseconds (Player::positionUs); 0 before any
    // track.
    qlonglong position() const;
    bool canGoNext() const;
    bool canGoPrevious() const;
    bool canPlay() const;
    bool canPause() const;
    bool canSeek() const;
    bool canControl() const { return true; }

    // Sends PropertiesChanged for what changed since the last call.
    void publishChanges();
    // Sends Seeked with the place a seek to seconds landed on.
    void announceSeek(qint64 seconds);

public slots:
    void Next();
    void Previous();
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    // Offset in microseconds from the place heard (Position), to the
    // nearest whole second of the seek bar; held within the track, as the
    // seek bar holds its thumb.
    void Seek(qlonglong Offset);
    // Ignored unless TrackId is the loaded track and Position lies within it.
    void SetPosition(const QDBusObjectPath &TrackId, qlonglong Position);
    // file:// URIs of local files only, naming an absolute path; anything
    // else is refused with org.freedesktop.DBus.Error.NotSupported or
    // InvalidArgs.
    void OpenUri(const QString &Uri, const QDBusMessage &message);

signals:
    void Seeked(qlonglong Position);

private:
    QVariantMap properties() const;
    template <class F> void later(F &&work);

    QDBusConnection m_bus;
    Commands &m_commands;
    const PlayerState &m_state;
    QVariantMap m_published;
};

#include "mprisplayeradaptor.h"

#include "commands/commands.h"
#include "platform/fsname.h"
#include "playback/player.h"

#include <cmath>
#include <limits>
#include <QDir>
#include <QTimer>
#include <QUrl>

namespace {

const QString kInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

// a + b without overflow, held at the ends of the range.
qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    // The builtin returns true when the sum does not fit. Operands of opposite sign cannot
    // overflow, so the sign of b alone tells which end was passed.
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return sum;
}

// A file:// URL of path's own bytes, whatever they are: the absolute path
// after "file://", percent-encoded where a URL needs it and for every byte
// that is not ASCII. A path that begins with "//" stays a path (the URL's
// host is empty).
QString fileUrlOf(const QString &path)
{
    QByteArray bytes = toFileSystemName(path);
    if (!bytes.startsWith('/'))
        bytes = toFileSystemName(QDir::currentPath()) + '/' + bytes;
    return QString::fromLatin1("file://" + bytes.toPercentEncoding("/!$&'()*+,;=:@"));
}

// Microseconds (not negative) to the seek bar's whole seconds, to the nearest.
qint64 toSeconds(qint64 us)
{
    const qint64 m = MprisPlayerAdaptor::kMicroseconds;
    // Rounding by the remainder, rather than adding half first, cannot overflow near the top of
    // the range. 1499999 gives 1 and 1500000 gives 2.
    return us / m + (us % m >= m / 2 ? 1 : 0);
}

} // namespace

MprisPlayerAdaptor::MprisPlayerAdaptor(QObject *object, const QDBusConnection &bus,
                                       Commands &commands, const PlayerState &state)
    : QDBusAbstractAdaptor(object), m_bus(bus), m_commands(commands), m_state(state)
{
    m_published = properties();
}

template <class F> void MprisPlayerAdaptor::later(F &&work)
{
    // With this as the context object, Qt drops the queued work if the adaptor is destroyed first,
    // so the captured this stays valid whenever the work runs.
    QTimer::singleShot(0, this, std::forward<F>(work));
}

QDBusObjectPath MprisPlayerAdaptor::trackId(const PlayerSnapshot &s)
{
    if (!s.hasTrack)
        return QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
    // Loading the same file again gives a different id, which lets SetPosition reject a call meant
    // for the earlier load.
    return QDBusObjectPath(QStringLiteral("/vexa/track/%1").arg(s.serial));
}

QVariantMap MprisPlayerAdaptor::metadataOf(const PlayerSnapshot &s)
{
    QVariantMap m;
    // Stored as a QDBusObjectPath so that it travels as a D-Bus object path, not as a string.
    m.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(trackId(s)));
    if (!s.hasTrack)
        return m;
    m.insert(QStringLiteral("mpris:length"), qlonglong(s.lengthSec * kMicroseconds));
    m.insert(QStringLiteral("xesam:title"), s.title);
    // MPRIS defines the artist as a list of strings, hence the one-element list. Empty tags are
    // left out of the map.
    if (!s.artist.isEmpty())
        m.insert(QStringLiteral("xesam:artist"), QStringList{s.artist});
    if (!s.album.isEmpty())
        m.insert(QStringLiteral("xesam:album"), s.album);
    if (s.trackNumber > 0)
        m.insert(QStringLiteral("xesam:trackNumber"), int(s.trackNumber));
    m.insert(QStringLiteral("xesam:url"), fileUrlOf(s.path));
    return m;
}

QString MprisPlayerAdaptor::playbackStatus() const
{
    return PlayerState::statusName(m_state.snapshot().status);
}

QVariantMap MprisPlayerAdaptor::metadata() const
{
    return metadataOf(m_state.snapshot());
}

double MprisPlayerAdaptor::volume() const
{
    return m_state.snapshot().volume / 100.0;
}

void MprisPlayerAdaptor::setVolume(double volume)
{
    if (!std::isfinite(volume))
        return;
    const int percent = int(std::lround(std::clamp(volume, 0.0, 1.0) * 100.0));
    m_commands.setVolume(percent);
}

qlonglong MprisPlayerAdaptor::position() const
{
    // The place heard, which moves on with the sound between the progress
    // ticks: a desktop's progress bar reads it now and then and runs on by
    // itself in between.
    return m_state.snapshot().hasTrack ? m_commands.player().positionUs() : 0;
}

bool MprisPlayerAdaptor::canGoNext() const
{
    return m_state.snapshot().canGoNext;
}
bool MprisPlayerAdaptor::canGoPrevious() const
{
    return m_state.snapshot().canGoPrevious;
}
bool MprisPlayerAdaptor::canPlay() const
{
    return m_state.snapshot().canPlay;
}
bool MprisPlayerAdaptor::canPause() const
{
    return m_state.snapshot().canPause;
}
bool MprisPlayerAdaptor::canSeek() const
{
    return m_state.snapshot().canSeek;
}

// The properties that can change. Position is left out, as MPRIS2 wants:
// clients follow it from the rate and Seeked.
QVariantMap MprisPlayerAdaptor::properties() const
{
    const PlayerSnapshot s = m_state.snapshot();
    QVariantMap p;
    p.insert(QStringLiteral("PlaybackStatus"), PlayerState::statusName(s.status));
    p.insert(QStringLiteral("Metadata"), metadataOf(s));
    p.insert(QStringLiteral("Volume"), s.volume / 100.0);
    p.insert(QStringLiteral("CanGoNext"), s.canGoNext);
    p.insert(QStringLiteral("CanGoPrevious"), s.canGoPrevious);
    p.insert(QStringLiteral("CanPlay"), s.canPlay);
    p.insert(QStringLiteral("CanPause"), s.canPause);
    p.insert(QStringLiteral("CanSeek"), s.canSeek);
    return p;
}

void MprisPlayerAdaptor::publishChanges()
{
    const QVariantMap now = properties();
    QVariantMap changed;
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        // Metadata is compared as one value, so a new title alone sends the whole map again. A
        // volume going from 40 to 55 sends just Volume = 0.55.
        if (m_published.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    }
    m_published = now;
    if (changed.isEmpty())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(
        QStringLiteral("/org/mpris/MediaPlayer2"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
    // The last argument lists properties invalidated without a value; it is empty because each
    // change carries its new value.
    signal << kInterface << changed << QStringList();
    m_bus.send(signal);
}

void MprisPlayerAdaptor::announceSeek(qint64 seconds)
{
    // The inner max keeps the upper bound from falling below the lower, which std::clamp does not
    // allow. In a track of 180 s, a seek to 200 announces 180000000.
    const PlayerSnapshot s = m_state.snapshot();
    // Where the decoder lands: within the track.
    const qint64 landed = std::clamp<qint64>(seconds, 0, std::max<qint64>(0, s.lengthSec));
    emit Seeked(landed * kMicroseconds);
}

void MprisPlayerAdaptor::Next()
{
    later([this] { m_commands.clickTransport(Player::Next); });
}
void MprisPlayerAdaptor::Previous()
{
    later([this] { m_commands.clickTransport(Player::Previous); });
}
void MprisPlayerAdaptor::Pause()
{
    later([this] { m_commands.clickTransport(Player::Pause); });
}
void MprisPlayerAdaptor::PlayPause()
{
    later([this] { m_commands.playPause(); });
}
void MprisPlayerAdaptor::Stop()
{
    later([this] { m_commands.clickTransport(Player::Stop); });
}
void MprisPlayerAdaptor::Play()
{
    later([this] { m_commands.clickTransport(Player::Play); });
}

void MprisPlayerAdaptor::Seek(qlonglong Offset)
{
    later([this, Offset] {
        if (!canSeek())
            return;
        const qint64 target = saturatingAdd(position(), Offset);
        m_commands.seekTo(toSeconds(std::max<qint64>(0, target)));
    });
}

void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath &TrackId, qlonglong Position)
{
    later([this, TrackId, Position] {
        const PlayerSnapshot s = m_state.snapshot();
        if (!s.canSeek || TrackId != trackId(s) || Position < 0 ||
            Position > s.lengthSec * kMicroseconds)
            return;
        m_commands.seekTo(toSeconds(Position));
    });
}

void MprisPlayerAdaptor::OpenUri(const QString &Uri, const QDBusMessage &message)
{
    const QUrl url(Uri, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("file") ||
        !(url.host().isEmpty() || url.host() == QLatin1String("localhost"))) {
        message.setDelayedReply(true);
        m_bus.send(
            message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.NotSupported"),
                                     QStringLiteral("only file:// URIs of local files")));
        return;
    }
    // The path's bytes as the URI carries them, whatever their encoding.
    const QString path = fromFileSystemName(
        QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
    // Only an absolute path names the same file for the caller and the
    // player (file:rel.mp3 would be found in the player's working folder),
    // as a second start's hand-over takes only absolute names.
    if (!path.startsWith(QLatin1Char('/')) || path.contains(QChar(u'\0'))) {
        message.setDelayedReply(true);
        m_bus.send(
            message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                     QStringLiteral("no file in the URI")));
        return;
    }
    later([this, path] { m_commands.openPaths({path}); });
}

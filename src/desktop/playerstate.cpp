#include "playerstate.h"

#include "desktop/decodertap.h"
#include "lists/tracklist.h"
#include "platform/fsname.h"
#include "playback/player.h"

#include <QEvent>
#include <QFileInfo>
#include <QTimer>

PlayerState::PlayerState(const DesktopWiring &wiring, const DecoderTap &tap, QObject *parent)
    : QObject(parent), m_w(wiring), m_tap(tap)
{
    // Enabled changes of the buttons and the window's caption (which a
    // successful load sets) come as events; the sliders have signals.
    m_w.window->installEventFilter(this);
    for (QAbstractButton *b : m_w.controls.Command1)
        b->installEventFilter(this);
    connect(m_w.controls.Slider1, &QAbstractSlider::rangeChanged, this, &PlayerState::noteChange);
    connect(m_w.controls.Slider2, &QAbstractSlider::valueChanged, this, &PlayerState::noteChange);
}

bool PlayerState::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::WindowTitleChange)
        noteChange();
    return QObject::eventFilter(watched, event);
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
    const auto &buttons = m_w.controls.Command1;
    PlayerSnapshot s;
    // The states ButtonEnabled sets: pause enabled only while playing, stop
    // enabled while playing or paused.
    if (buttons[Player::Pause]->isEnabled())
        s.status = PlayerSnapshot::Status::Playing;
    else if (buttons[Player::Stop]->isEnabled())
        s.status = PlayerSnapshot::Status::Paused;
    // While playing the play button is disabled, yet the play/pause toggle
    // can act (it pauses); MPRIS counts that as able to play.
    s.canPlay = buttons[Player::Play]->isEnabled() || buttons[Player::Pause]->isEnabled();
    s.canPause = buttons[Player::Pause]->isEnabled();
    s.canGoNext = buttons[Player::Next]->isEnabled();
    s.canGoPrevious = buttons[Player::Previous]->isEnabled();

    s.path = m_w.lists->strCurrentFile;
    s.hasTrack = !s.path.isEmpty();
    s.canSeek = s.hasTrack && m_w.controls.Slider1->isEnabled();
    if (s.hasTrack) {
        s.trackNumber = m_tap.openCount();
        s.lengthSec = m_w.player->lngTotalSec();
        // The tags of the last open, when that open is the loaded track.
        if (fromFileSystemName(m_tap.openedName()) == s.path) {
            const Vbmp3TrackInfo &info = m_tap.openedInfo();
            s.title =
                QString::fromUtf8(info.text1, qstrnlen(info.text1, sizeof info.text1)).trimmed();
            s.artist =
                QString::fromUtf8(info.text2, qstrnlen(info.text2, sizeof info.text2)).trimmed();
        }
        if (s.title.isEmpty())
            s.title = QFileInfo(s.path).fileName();
    }
    s.volume = m_w.controls.Slider2->value();
    return s;
}

qint64 PlayerState::positionSec() const
{
    return m_w.controls.Slider1->value();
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

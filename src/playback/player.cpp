#include "player.h"

#include "lists/openprompt.h"
#include "lists/tracklistcommands.h"
#include "platform/fsname.h"
#include "platform/legacytext.h"
#include "platform/qtcommondialog.h"
#include "playback/timetext.h"

#include <algorithm>
#include <cmath>

Player::Player(Vbmp3 &decoder, TrackLists &lists, CommonDialog &dialog, MsgBox &msgBox,
               const PlayerControls &controls)
    : m_decoder(&decoder), m_lists(lists), m_dialog(dialog), m_msgBox(msgBox), m_controls(controls)
{}

namespace {

// A tag field of the track info record: UTF-8, or the tag's own bytes where
// the tag names no encoding of its own (ownBytes), read by the rule for such
// text (code page 932 or Latin-1).
QString tagText(const char (&field)[128], bool ownBytes)
{
    const QByteArrayView bytes(field, qstrnlen(field, sizeof field));
    return (ownBytes ? fromTagBytes(bytes) : QString::fromUtf8(bytes)).trimmed();
}

} // namespace

int32_t Player::AfterShutdown::vbmp3_getState(int32_t *position)
{
    if (position)
        *position = 0;
    return Vbmp3Stopped;
}

void Player::startUp()
{
    m_dialog.DefaultExt = tracklisttexts::kMp3DefaultExt;
    m_dialog.Filter = tracklisttexts::kMp3Filter;
    m_dialog.CancelError = true;
    m_dialog.Flags = 0x280A06;
    m_dialog.InitDir = defaultInitDir();

    m_controls.Command1[Pause]->setEnabled(false);
    m_controls.Command1[Stop]->setEnabled(false);
    m_controls.Command2->setEnabled(false);

    m_controls.Command1[Play]->setToolTip(QStringLiteral("再生"));
    m_controls.Command1[Pause]->setToolTip(QStringLiteral("一時停止"));
    m_controls.Command1[Stop]->setToolTip(QStringLiteral("停止"));
    m_controls.Command1[Previous]->setToolTip(QStringLiteral("一曲戻す"));
    m_controls.Command1[Next]->setToolTip(QStringLiteral("一曲進む"));
    m_controls.Command2->setToolTip(QStringLiteral("プレイリストに追加します"));

    // A decoder that fails to start in any way, also by throwing, gets the
    // same empty message, and start-up goes on.
    int32_t initialised = 0;
    try {
        initialised = m_decoder->vbmp3_init();
    } catch (...) {
        initialised = 0;
    }
    if (!vbFlag(initialised))
        m_msgBox.show(QString());

    Vbmp3Option option;
    option.value[0] = 20;
    option.value[1] = 10;
    option.value[2] = 5;
    option.value[3] = 0;
    if (m_decoder->vbmp3_setVbmp3Option(&option) == 0)
        m_msgBox.show(QStringLiteral("error"));

    int32_t first = 0;
    int32_t second = 0;
    if (!vbFlag(m_decoder->vbmp3_getVolume(&first, &second)))
        m_msgBox.show(QStringLiteral("音量を設定できませんでした\r\n"
                                     "音が大きい可能性もあるので注意してください"));
    // In floating point: two large values must not overflow. The slider clamps
    // a mean outside its range to the nearer end.
    const double mean = std::floor((double(first) + double(second)) / 2.0);
    m_controls.Slider2->setValue(int(std::clamp(mean, double(m_controls.Slider2->minimum()),
                                                double(m_controls.Slider2->maximum()))));
    m_model.setVolume(m_controls.Slider2->value());
    m_controls.Slider2->setToolTip(QStringLiteral("ボリュームを設定してください"));

    m_controls.menu_nowtime->setText(QStringLiteral("0:00"));
    m_controls.Slider1->setToolTip(QStringLiteral("0:00"));
    m_controls.Command1[Play]->setFocus();
}

void Player::shutdown()
{
    Vbmp3 *decoder = m_decoder;
    m_decoder = &m_afterShutdown;
    m_controls.Timer1->stop();
    decoder->vbmp3_stop();
    decoder->vbmp3_free();
}

bool Player::Mp3FileOpen(QString &strFileName)
{
    m_decoder->vbmp3_stop();
    m_decoder->vbmp3_close();

    const QByteArray name = toFileSystemName(strFileName);
    Vbmp3TrackInfo info;
    const int32_t opened = m_decoder->vbmp3_open(name.constData(), &info);
    // The decoder sees the name only up to its first NUL; so does the caller.
    strFileName = fromFileSystemName(name.constData());
    if (!vbFlag(opened))
        return false;

    m_lists.strCurrentFile = strFileName;
    m_lngTotalSec = info.lengthSec;
    PlayerModel::Track track;
    track.path = strFileName;
    track.lengthSec = m_lngTotalSec;
    Vbmp3MoreTags more;
    m_decoder->albumAndTrackNumber(&more);
    track.title = tagText(info.text1, more.ownBytes & Vbmp3MoreTags::TitleBytes);
    track.artist = tagText(info.text2, more.ownBytes & Vbmp3MoreTags::ArtistBytes);
    track.album = tagText(more.album, more.ownBytes & Vbmp3MoreTags::AlbumBytes);
    track.trackNumber = more.trackNumber;
    m_model.setTrack(std::move(track));
    // Qt takes "[*]" in a title for the place of the modified mark and drops
    // it; doubled, each stands for itself, so the caption shows the path (as
    // it is shown: a code page 932 name decoded).
    m_controls.Form1->setWindowTitle(
        shownPath(strFileName).replace(QLatin1String("[*]"), QLatin1String("[*][*]")));
    m_controls.Slider1->setMinimum(0);
    m_controls.Slider1->setMaximum(m_lngTotalSec);
    m_controls.Slider1->setValue(0);
    m_strTotalTime = timeText(m_lngTotalSec);
    showTime(0); // "00:00/" and the length
    m_controls.Timer1->start();
    return true;
}

void Player::Command1_Click(int16_t Index)
{
    if (m_lists.lngQueueIndex != 0) {
        runCommand(Index);
        return;
    }
    // The open prompt: from here on any error ends the command quietly, a
    // cancelled dialog included. Nothing done so far is undone.
    try {
        if (openPromptedFile(m_lists, m_dialog, m_msgBox, *this))
            runCommand(Index);
    } catch (...) {
    }
}

void Player::runCommand(int16_t Index)
{
    int32_t position = 0;
    switch (Index) {
    case Play: {
        const int32_t state = m_decoder->vbmp3_getState(&position);
        if (state == Vbmp3Stopped) {
            if (!vbFlag(m_decoder->vbmp3_play())) {
                m_msgBox.show(QStringLiteral("再生に失敗しました"));
                return;
            }
            if (m_controls.Slider1->value() != 0) {
                m_decoder->vbmp3_seek(m_controls.Slider1->value());
                m_model.setPosition(m_controls.Slider1->value());
                m_model.noteSeek(m_controls.Slider1->value());
            }
            ButtonEnabled(Vbmp3Playing);
            m_controls.Timer1->start();
        } else if (state == Vbmp3Paused) {
            m_decoder->vbmp3_restart();
            ButtonEnabled(Vbmp3Playing);
            m_controls.Timer1->start();
        }
        break;
    }
    case Pause:
        if (m_decoder->vbmp3_getState(&position) == Vbmp3Playing) {
            m_decoder->vbmp3_pause();
            m_controls.Timer1->stop();
            ButtonEnabled(Vbmp3Paused);
        }
        break;
    case Stop:
        m_decoder->vbmp3_stop();
        m_controls.Timer1->stop();
        m_controls.Slider1->setValue(0);
        m_strTotalTime = timeText(m_lngTotalSec);
        showTime(0); // "00:00/" and the length
        ButtonEnabled(Vbmp3Stopped);
        break;
    case Previous:
        m_lists.lngQueueIndex -= 1;
        if (m_lists.lngQueueIndex < 1)
            m_lists.lngQueueIndex = 1;
        Mp3FileOpen(m_lists.strQueue.at(m_lists.lngQueueIndex));
        runCommand(Play);
        break;
    case Next:
        if (m_lists.lngQueueIndex + 1 <= m_lists.lngQueueCount())
            m_lists.lngQueueIndex += 1;
        Mp3FileOpen(m_lists.strQueue.at(m_lists.lngQueueIndex));
        runCommand(Play);
        break;
    default:
        break;
    }
}

void Player::ButtonEnabled(int32_t mp3Status)
{
    switch (mp3Status) {
    case Vbmp3Stopped:
        m_model.setStatus(PlayerModel::Status::Stopped);
        break;
    case Vbmp3Playing:
        m_model.setStatus(PlayerModel::Status::Playing);
        break;
    case Vbmp3Paused:
        m_model.setStatus(PlayerModel::Status::Paused);
        break;
    default:
        return;
    }
    showStatus();
}

void Player::showStatus()
{
    // Play, pause, stop, then add where the row names it; then the focus.
    switch (m_model.status()) {
    case PlayerModel::Status::Stopped:
        m_controls.Command1[Play]->setEnabled(true);
        m_controls.Command1[Pause]->setEnabled(false);
        m_controls.Command1[Stop]->setEnabled(false);
        m_controls.Command1[Play]->setFocus();
        break;
    case PlayerModel::Status::Playing:
        m_controls.Command1[Play]->setEnabled(false);
        m_controls.Command1[Pause]->setEnabled(true);
        m_controls.Command1[Stop]->setEnabled(true);
        m_controls.Command2->setEnabled(true);
        m_controls.Command2->setFocus();
        break;
    case PlayerModel::Status::Paused:
        m_controls.Command1[Play]->setEnabled(true);
        m_controls.Command1[Pause]->setEnabled(false);
        m_controls.Command1[Stop]->setEnabled(true);
        m_controls.Command1[Play]->setFocus();
        break;
    }
}

void Player::showTime(int32_t seconds)
{
    m_model.setPosition(seconds);
    m_controls.menu_nowtime->setText(timeText(m_model.position()) + QLatin1Char('/') +
                                     m_strTotalTime);
    m_shownSec = seconds;
}

void Player::Timer1_Timer()
{
    int32_t elapsed = 0;
    if (m_decoder->vbmp3_getState(&elapsed) == Vbmp3Stopped) {
        m_controls.Timer1->stop();
        ButtonEnabled(Vbmp3Stopped);
    }
    // The slider holds a position beyond the track's length at its end.
    // Both it and the display change once a second: the ticks in between
    // find them as they are (setValue returns at once on the same value).
    m_controls.Slider1->setValue(elapsed);
    if (elapsed != m_shownSec || elapsed != m_model.position())
        showTime(elapsed);
}

int64_t Player::positionUs()
{
    if (m_model.status() == PlayerModel::Status::Stopped)
        return int64_t(m_model.position()) * 1'000'000;
    return m_decoder->positionUs();
}

void Player::Slider1_MouseDown()
{
    m_controls.Timer1->stop();
}

void Player::Slider1_MouseUp()
{
    const int32_t v = m_controls.Slider1->value();
    m_decoder->vbmp3_seek(v);
    showTime(v);
    m_model.noteSeek(v);
    int32_t position = 0;
    if (m_decoder->vbmp3_getState(&position) != Vbmp3Stopped)
        m_controls.Timer1->start();
    else
        // A track may have ended while the bar was held, when no tick ran
        // to notice: the buttons must show it stopped. The released place
        // stays on the bar and the display, where play starts next.
        ButtonEnabled(Vbmp3Stopped);
}

void Player::Slider2_Scroll()
{
    const int32_t v = m_controls.Slider2->value();
    m_decoder->vbmp3_setVolume(v, v);
    m_model.setVolume(v);
}

#include "desktopactions.h"

#include "lists/folderscan.h"
#include "lists/playlistfile.h"
#include "lists/tracklist.h"
#include "lists/tracklistcommands.h"
#include "platform/vberror.h"
#include "playback/player.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <QApplication>
#include <QFileInfo>
#include <QtDebug>
#include <QWindow>

namespace {

bool isPlaylistName(const QString &path)
{
    return path.endsWith(QLatin1String(".m3u"), Qt::CaseInsensitive);
}

} // namespace

DesktopActions::DesktopActions(const DesktopWiring &wiring) : m_w(wiring) {}

bool DesktopActions::takesInput() const
{
    return !m_w.player->isShutDown() && QApplication::activeModalWidget() == nullptr;
}

template <class F> void DesktopActions::run(const char *what, F &&action)
{
    if (!takesInput())
        return;
    try {
        action();
    } catch (const VbError &e) {
        qWarning("%s: error %d %s", what, int(e.number()), e.what());
    } catch (const std::exception &e) {
        qWarning("%s: %s", what, e.what());
    } catch (...) {
        qWarning("%s: unknown error", what);
    }
}

void DesktopActions::click(int button)
{
    if (button < 0 || button >= int(m_w.controls.Command1.size()))
        return;
    // click() does nothing on a disabled button, as a user's click does; an
    // enabled one runs the window's own handler.
    run("click", [this, button] { m_w.controls.Command1[size_t(button)]->click(); });
}

void DesktopActions::playPause()
{
    click(m_w.controls.Command1[Player::Pause]->isEnabled() ? Player::Pause : Player::Play);
}

void DesktopActions::seekTo(qint64 seconds)
{
    run("seek", [this, seconds] {
        QAbstractSlider *bar = m_w.controls.Slider1;
        m_w.seekPressed();
        bar->setValue(int(std::clamp<qint64>(seconds, bar->minimum(), bar->maximum())));
        m_w.seekReleased();
    });
}

void DesktopActions::setVolume(int percent)
{
    run("volume", [this, percent] {
        QAbstractSlider *slider = m_w.controls.Slider2;
        // As a drag: the slider's move action, which the window's volume
        // handler answers.
        slider->setSliderPosition(std::clamp(percent, slider->minimum(), slider->maximum()));
    });
}

void DesktopActions::openPaths(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    run("open", [this, &paths] {
        if (paths.size() == 1) {
            const QString &path = paths.first();
            if (QFileInfo(path).isDir())
                m_w.commands->openFolder(path);
            else if (isPlaylistName(path))
                openPlaylistAndPlay(path);
            else
                m_w.commands->openFile(path);
            return;
        }
        m_w.commands->openFiles(tracksOf(paths));
    });
}

void DesktopActions::openPlaylistAndPlay(const QString &path)
{
    if (!m_w.commands->openPlaylistFile(path) || m_w.lists->lngQueueCount() < 1)
        return;
    // A playlist opened from outside is meant to be heard: its first entry
    // is chosen and played as the open-folder command plays entry 1.
    m_w.lists->lngQueueIndex = 1;
    (void)m_w.player->Mp3FileOpen(m_w.lists->strQueue.at(1));
    m_w.player->Command1_Click(Player::Play);
}

QStringList DesktopActions::tracksOf(const QStringList &paths) const
{
    QStringList tracks;
    for (const QString &path : paths) {
        if (tracks.size() >= TrackList::kCapacity)
            break;
        if (QFileInfo(path).isDir()) {
            // The folder's files as the open-folder command finds and sorts them.
            auto found = std::make_unique<TrackList>();
            try {
                FolderScan scan(*m_w.listing, *found);
                scan.GetSubFolder(path);
            } catch (...) {
                // A full list: the files found so far stay.
            }
            QuickSortLong(*found, 1, found->count());
            for (int32_t k = 1; k <= found->count(); ++k)
                tracks.append(found->read(k));
        } else if (isPlaylistName(path)) {
            try {
                const playlistfile::Contents contents = playlistfile::read(path);
                for (int32_t k = 0; k < contents.count && k < int32_t(contents.lines.size()); ++k)
                    tracks.append(contents.lines[size_t(k)]);
            } catch (...) {
                // A playlist that cannot be read adds nothing.
            }
        } else {
            tracks.append(path);
        }
    }
    if (tracks.size() > TrackList::kCapacity)
        tracks.resize(TrackList::kCapacity);
    return tracks;
}

void DesktopActions::raise()
{
    if (m_w.player->isShutDown())
        return;
    QWidget *window = m_w.window;
    if (window->isMinimized())
        window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
    if (QWindow *handle = window->windowHandle())
        handle->requestActivate();
}

void DesktopActions::quit()
{
    run("quit", [this] { m_w.quit->trigger(); });
}

#include "tracklistcommands.h"

#include "busyindicator.h"
#include "folderscan.h"
#include "openprompt.h"
#include "pathexpansion.h"
#include "platform/commondialog.h"
#include "platform/folderbrowser.h"
#include "platform/msgbox.h"
#include "platform/runerror.h"
#include "playerhooks.h"
#include "playlistfile.h"
#include "tracklist.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

using namespace tracklisttexts;

namespace {

// Runs one step of a command that ignores errors step by step: a failing
// step is abandoned and the command goes on with the next.
template <typename Step> void ignoringErrors(Step step)
{
    try {
        step();
    } catch (...) {
    }
}

int64_t monotonicMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The folder listing of one scan, passed through; once the scan has run
// kBusyAfterMs (looked at before and after each folder, so one huge folder
// counts too), the busy indicator comes up and stays until this ends.
class BusyWhenLong : public FolderListing
{
public:
    BusyWhenLong(FolderListing &inner, BusyIndicator *busy, const std::function<int64_t()> &clockMs)
        : m_inner(inner), m_busy(busy), m_clockMs(clockMs), m_start(clockMs())
    {}
    ~BusyWhenLong() override
    {
        if (m_shown)
            ignoringErrors([this] { m_busy->end(); });
    }
    BusyWhenLong(const BusyWhenLong &) = delete;
    BusyWhenLong &operator=(const BusyWhenLong &) = delete;

    bool list(const QString &path, Identity &identity, std::vector<Entry> &entries) override
    {
        showIfLong();
        const bool listed = m_inner.list(path, identity, entries);
        showIfLong();
        return listed;
    }

private:
    void showIfLong()
    {
        if (m_tried || !m_busy || m_clockMs() - m_start < TrackListCommands::kBusyAfterMs)
            return;
        m_tried = true;
        // An indicator that fails must not end the scan.
        ignoringErrors([this] {
            m_busy->begin();
            m_shown = true;
        });
    }

    FolderListing &m_inner;
    BusyIndicator *m_busy;
    const std::function<int64_t()> &m_clockMs;
    const int64_t m_start;
    bool m_tried = false;
    bool m_shown = false;
};

} // namespace

TrackListCommands::TrackListCommands(TrackLists &store, CommonDialog &CommonDialog1, MsgBox &msgBox,
                                     PlayerHooks &player, FolderListing &listing,
                                     FolderBrowser &browser)
    : m_store(store), m_dialog(CommonDialog1), m_msgBox(msgBox), m_player(player),
      m_listing(listing), m_browser(browser), m_clockMs(monotonicMs)
{}

void TrackListCommands::setBusyIndicator(BusyIndicator *busy, std::function<int64_t()> clockMs)
{
    m_busy = busy;
    m_clockMs = clockMs ? std::move(clockMs) : std::function<int64_t()>(monotonicMs);
}

void TrackListCommands::menu_open_Click()
{
    try {
        if (openPromptedFile(m_store, m_dialog, m_msgBox, m_player))
            m_player.Command1_Click(0);
    } catch (...) {
        // The command's trap: any error, a cancelled dialog included, ends
        // it without a message.
    }
}

void TrackListCommands::openFile(const QString &fileName)
{
    openFiles(QStringList{fileName});
}

void TrackListCommands::openFiles(const QStringList &fileNames)
{
    try {
        if (fileNames.isEmpty())
            return;
        QString strFileName = fileNames.first();
        if (!m_player.Mp3FileOpen(strFileName)) {
            m_msgBox.show(kOpenFailed);
            return;
        }
        m_store.lngQueueIndex = 1;
        const int32_t n = int32_t(std::min<qsizetype>(fileNames.size(), TrackList::kCapacity));
        for (int32_t k = 1; k <= n; ++k)
            m_store.strQueue.write(k, fileNames.at(k - 1));
        m_store.setLngQueueCount(n);
        m_player.Command1_Click(0);
    } catch (...) {
        // The command's trap: any error ends it without a message.
    }
}

QString TrackListCommands::GetFolder(const QString &TitleText)
{
    QString path;
    ignoringErrors([&] { path = m_browser.chooseFolder(TitleText); });
    const qsizetype nul = path.indexOf(QChar(u'\0'));
    if (nul >= 0)
        path.truncate(nul);
    return path;
}

void TrackListCommands::menu_openfolder_Click()
{
    const QString folder = GetFolder(kBrowseTitle);
    if (folder.isEmpty())
        return;
    openFolder(folder);
}

void TrackListCommands::openFolder(const QString &folder)
{
    TrackList &strQueue = m_store.strQueue;
    // The scan and the sort run without handling events; the indicator
    // shows a long run of them for what it is. They fill a list of their
    // own, so a tree without a single track leaves the queue as it was.
    QStringList found;
    {
        BusyWhenLong listing(m_listing, m_busy, m_clockMs);
        ignoringErrors([&] { found = scanFolder(folder, listing); });
    }
    if (found.isEmpty())
        return;
    ignoringErrors([&] { strQueue.clear(); });
    ignoringErrors([&] {
        int32_t k = 0;
        for (const QString &track : found)
            strQueue.write(++k, track);
        strQueue.setCount(k);
    });
    m_store.lngQueueIndex = 1;
    // Entry 1 itself, so that it takes the name as the load gives it back.
    ignoringErrors([&] { (void)m_player.Mp3FileOpen(strQueue.at(1)); });
    ignoringErrors([&] { m_player.Command1_Click(0); });
}

void TrackListCommands::openPaths(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    if (paths.size() == 1) {
        const QString &path = paths.first();
        if (isFolderPath(path))
            openFolder(path);
        else if (isPlaylistName(path))
            openPlaylistAndPlay(path);
        else
            openFile(path);
        return;
    }
    ExpandedPaths expanded;
    ignoringErrors([&] { expanded = expandPaths(paths, m_listing); });
    if (expanded.hasPlaylist) {
        // As one playlist opened alone: the playlist holds its entries (those
        // of every playlist given) and remembers its file when it was one.
        ignoringErrors([&] {
            int32_t k = 0;
            for (const QString &entry : expanded.playlist)
                m_store.strPlaylist.write(++k, entry);
            m_store.setLngPlaylistCount(k);
            m_store.strPlaylistPath = expanded.playlistPath;
        });
    }
    // Nothing to play (folders without a track, playlists that cannot be
    // read) ends here quietly, as the open-folder and open-playlist commands
    // end; otherwise as the open-file command on several files.
    if (!expanded.tracks.isEmpty())
        openFiles(expanded.tracks);
}

void TrackListCommands::openPlaylistAndPlay(const QString &path)
{
    if (!openPlaylistFile(path) || m_store.lngQueueCount() < 1)
        return;
    // A playlist given from outside is meant to be heard: its first entry
    // is chosen and played as the open-folder command plays entry 1.
    m_store.lngQueueIndex = 1;
    ignoringErrors([&] { (void)m_player.Mp3FileOpen(m_store.strQueue.at(1)); });
    ignoringErrors([&] { m_player.Command1_Click(0); });
}

void TrackListCommands::Command2_Click()
{
    TrackList &strPlaylist = m_store.strPlaylist;
    if (strPlaylist.count() >= TrackList::kCapacity) {
        m_msgBox.show(kPlaylistFull);
        return;
    }
    strPlaylist.append(m_store.strCurrentFile);
    m_player.Command1_Click(4);
}

void TrackListCommands::menu_playlistnew_Click()
{
    if (m_store.lngPlaylistCount() == 0)
        return;
    m_store.strPlaylist.clear();
    m_store.strPlaylistPath.clear();
}

template <typename Work> void TrackListCommands::withPlaylistDialog(Work work)
{
    // Puts the MP3 settings back on every way out, whatever was thrown.
    struct Restore
    {
        CommonDialog &dialog;
        ~Restore()
        {
            dialog.DefaultExt = kMp3DefaultExt;
            dialog.Filter = kMp3Filter;
        }
    } restore{m_dialog};

    m_dialog.DefaultExt = kPlaylistDefaultExt;
    m_dialog.Filter = kPlaylistFilter;
    try {
        work();
    } catch (...) {
        // Cancelling, a file that cannot be opened, read or written, a file
        // too long: the work ends without a message.
    }
}

void TrackListCommands::menu_playlistopen_Click()
{
    withPlaylistDialog([this] {
        m_dialog.ShowOpen();
        openPlaylistFile(m_dialog.FileName);
    });
}

bool TrackListCommands::openPlaylistFile(const QString &fileName)
{
    try {
        // Read in full before touching the store, so a failure changes nothing.
        const playlistfile::Contents contents = playlistfile::read(fileName);
        int32_t k = 1;
        for (const QString &line : contents.lines) {
            m_store.strPlaylist.write(k, line);
            m_store.strQueue.write(k, line);
            ++k;
        }
        m_store.setLngPlaylistCount(contents.count);
        m_store.setLngQueueCount(contents.count);
        // The current position is kept, but never past the new queue's end
        // (entry 1 of an empty one): next and previous must step through the
        // new entries, not through what the old queue left above the count.
        // No track chosen yet (0) stays so.
        m_store.lngQueueIndex = std::min(m_store.lngQueueIndex, std::max(contents.count, 1));
        m_store.strPlaylistPath = fileName;
        return true;
    } catch (...) {
        return false;
    }
}

void TrackListCommands::menu_playlistsave_Click()
{
    withPlaylistDialog([this] {
        m_dialog.ShowSave();
        const QString fileName = m_dialog.FileName;
        if (!writePlaylist(fileName))
            return;
        m_store.strPlaylistPath = fileName;
    });
}

bool TrackListCommands::writePlaylist(const QString &fileName)
{
    try {
        playlistfile::write(fileName, playlistfile::encode(m_store.strPlaylist,
                                                           playlistfile::encodingOf(fileName)));
        return true;
    } catch (...) {
        // The user would not otherwise learn that the playlist was not saved.
        m_msgBox.show(kOverwriteFailed);
        return false;
    }
}

void TrackListCommands::menu_overwrite_Click()
{
    if (m_store.strPlaylistPath.isEmpty()) {
        menu_playlistsave_Click();
        return;
    }
    writePlaylist(m_store.strPlaylistPath);
}

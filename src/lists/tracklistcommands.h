#pragma once
// The main window's track-list commands: opening a file or a folder into the
// play queue, and the playlist's five operations. Each method is the whole of
// one event; the window calls it from its handler and wraps it in a
// catch-all. Dialogs, messages, the folder listing and the player come in
// through the seams given to the constructor. UI thread only; every method
// may block in a modal dialog or on the file system.
#include <cstdint>
#include <functional>
#include <QString>
#include <QStringList>

class BusyIndicator;
class CommonDialog;
class FolderBrowser;
class FolderListing;
class MsgBox;
class PlayerHooks;
struct TrackLists;

namespace tracklisttexts {
inline const QString kBrowseTitle =
    QStringLiteral("MP3ファイルがあるフォルダ（でなくてもかまわない）\r\nを指定してください");
inline const QString kOpenFailed = QStringLiteral("ファイルを開くのに失敗しました");
inline const QString kPlaylistFull = QStringLiteral("プレイリストがいっぱいで追加できませんでした");
inline const QString kOverwriteFailed = QStringLiteral("プレイリストの保存に失敗しました");

inline const QString kMp3DefaultExt = QStringLiteral("mp3");
inline const QString kMp3Filter = QStringLiteral("MP3ファイル(*.mp3) |*.mp3|");
inline const QString kPlaylistDefaultExt = QStringLiteral("m3u");
inline const QString kPlaylistFilter = QStringLiteral("MP3プレイリスト(*.m3u) |*.m3u|");
} // namespace tracklisttexts

class TrackListCommands
{
public:
    TrackListCommands(TrackLists &store, CommonDialog &CommonDialog1, MsgBox &msgBox,
                      PlayerHooks &player, FolderListing &listing, FolderBrowser &browser);

    // How long the open-folder command scans before it shows the busy
    // indicator: a small tree is done before a cursor change would be seen.
    static constexpr int64_t kBusyAfterMs = 50;

    // The indicator the open-folder command shows while a long scan and its
    // sort run (nullptr: none), and the clock it measures them by, in
    // milliseconds (empty: the system's monotonic clock). Both must outlive
    // the commands.
    void setBusyIndicator(BusyIndicator *busy, std::function<int64_t()> clockMs = {});

    // Open-file command. Traps every error: cancelling the dialog, or any
    // failure, ends it quietly. Shows the open dialog, loads the chosen file;
    // on a failed load says so and leaves the queue alone; otherwise the file
    // becomes queue entry 1 of a queue of one (entries 2 and up untouched),
    // the current entry 1, and the transport command plays it.
    void menu_open_Click();
    // The open-file command's work once fileName is chosen, without the
    // dialog (the command line, a dropped file). Traps every error.
    void openFile(const QString &fileName);
    // Several files, in the given order, as the open-file command opens one:
    // the first is loaded; on a failed load the user is told and nothing
    // changes; otherwise they become the queue (at most 9999, the rest are
    // left out), the current entry 1, and the transport command plays it.
    // Traps every error.
    void openFiles(const QStringList &fileNames);

    // Open-folder command. Ignores errors step by step and shows no message.
    // Asks for a folder; scans its tree into the queue (sorted); when
    // something was found, plays entry 1 from the start; when nothing was,
    // puts the old queue back as it was. Once the scan has taken
    // kBusyAfterMs, the busy indicator shows until the sort has ended.
    void menu_openfolder_Click();
    // The open-folder command's work once folder is chosen, without the
    // browse dialog. Errors as the command.
    void openFolder(const QString &folder);

    // Paths given from outside the menus (the command line, a second start,
    // a drop, OpenUri), each as the menu command it stands for: one folder as
    // the open-folder command; one playlist file (.m3u) as the open-playlist
    // command, then its entry 1 is chosen and played as the open-folder
    // command plays it; one file as the open-file command. Several paths
    // are expanded (expandPaths: a folder's sorted files, a playlist's
    // entries, in their place) and opened as the open-file command opens
    // several files; the playlists among them fill the playlist as one given
    // alone does (their entries, the file remembered when there was one).
    // Traps every error.
    void openPaths(const QStringList &paths);

    // Add current track, then next track. Errors are not trapped: the
    // transport command's go to the caller. On a full playlist nothing is
    // added, the user is told, and the command ends there.
    void Command2_Click();

    // New playlist: on a playlist with entries, empties it and forgets its
    // file; on an empty one, does nothing at all. Never fails.
    void menu_playlistnew_Click();

    // Open playlist file. Traps every error quietly and always puts the MP3
    // dialog settings back. All or nothing: a file that cannot be opened or
    // read, or holds more than 9999 entries, changes nothing. Plays nothing;
    // the queue's current entry number is kept but never stands above the
    // new queue's last entry, an empty queue counting as one entry (so it
    // becomes min(index, max(count, 1)); 0, no track chosen, stays 0).
    void menu_playlistopen_Click();
    // The open-playlist command's work on fileName, without the dialog; true
    // when the file was read into both lists. Never throws; changes nothing
    // when it fails.
    bool openPlaylistFile(const QString &fileName);

    // Overwrite: with no remembered file, Save as. Otherwise writes the
    // playlist over that file without a dialog; a failed write leaves the
    // file as it was, changes nothing and tells the user.
    void menu_overwrite_Click();

    // Save as. A cancelled dialog ends it quietly; a write that fails tells
    // the user as Overwrite does. Always puts the MP3 dialog settings back;
    // the file is replaced only by a complete write, and the remembered path
    // changes only then. A name ending in ".m3u8" is written in UTF-8.
    void menu_playlistsave_Click();

    // The folder browse: the chosen folder's path up to any NUL, or empty
    // text. Never fails.
    QString GetFolder(const QString &TitleText);

private:
    template <typename Work> void withPlaylistDialog(Work work);
    // Writes the playlist to fileName (in its encoding, playlistfile.h);
    // on failure tells the user and returns false.
    bool writePlaylist(const QString &fileName);
    void openPlaylistAndPlay(const QString &path);

    TrackLists &m_store;
    CommonDialog &m_dialog;
    MsgBox &m_msgBox;
    PlayerHooks &m_player;
    FolderListing &m_listing;
    FolderBrowser &m_browser;
    BusyIndicator *m_busy = nullptr;
    std::function<int64_t()> m_clockMs;
};

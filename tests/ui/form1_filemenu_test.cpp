// The main window's file menu and add button, driven through the window with a
// scripted decoder and scripted dialogs over real temporary trees and files:
// what the window adds to the track-list commands (caption, buttons, the
// decoder's calls, the dialog settings as the next dialog sees them, the busy
// cursor, the folder chooser's owner, the error boundary), and the names the
// controls give a screen reader.
#include "app/program.h"
#include "common/scripteddecoder.h"
#include "common/scripteddialogs.h"
#include "lists/tracklist.h"
#include "lists/tracklistcommands.h"
#include "platform/folderbrowser.h"
#include "platform/folderlisting.h"
#include "platform/fsname.h"
#include "platform/helpviewer.h"
#include "platform/qtcommondialog.h"
#include "platform/qtfolderbrowser.h"
#include "platform/qtmsgbox.h"
#include "ui/form1.h"
#include "ui/realdialogswindow.h"
#include "ui/windows_fixtures.h"

#include <chrono>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The real listing, slowed down on its first folder if asked; notes the
// application's override cursor at every folder.
class ObservedListing : public FolderListing
{
public:
    std::chrono::milliseconds firstFolderDelay{0};
    std::vector<bool> busyAtFolder;

    bool list(const QString &path, Identity &identity, std::vector<Entry> &entries) override
    {
        busyAtFolder.push_back(busyNow());
        if (busyAtFolder.size() == 1)
            std::this_thread::sleep_for(firstFolderDelay);
        return m_real.list(path, identity, entries);
    }
    static bool busyNow()
    {
        const QCursor *c = QGuiApplication::overrideCursor();
        return c && c->shape() == Qt::WaitCursor;
    }

private:
    PosixFolderListing m_real;
};

void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
}

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("<missing>");
    return f.readAll();
}

struct Harness
{
    ScriptedDecoder decoder;
    TrackLists lists;
    ScriptedDialog dialog;
    RecordingMsgBox msgBox;
    ObservedListing listing;
    ScriptedBrowser browser;
    RecordingHelpViewer help;
    std::unique_ptr<Program> program;
    Form1 *form = nullptr;

    explicit Harness(FolderBrowser *realBrowser = nullptr)
    {
        program = std::make_unique<Program>(decoder, lists, dialog, msgBox, listing,
                                            realBrowser ? *realBrowser : browser, help);
        form = &program->form();
        program->commands().setEndProgram([] {});
        form->Form_Load();
        decoder.calls.clear();
    }

    // Queue entry `index` of `queue`, loaded and playing.
    void playing(const QStringList &queue, int32_t index = 1)
    {
        fillList(lists.strQueue, queue);
        lists.lngQueueIndex = index;
        QString name = queue.at(index - 1);
        QVERIFY(program->player().Mp3FileOpen(name));
        form->Command1[0]->click();
        QCOMPARE(decoder.state, int32_t(Vbmp3Playing));
        decoder.calls.clear();
        dialog.shown.clear();
    }

    QStringList queue() const
    {
        QStringList out;
        for (int32_t i = 1; i <= lists.lngQueueCount(); ++i)
            out << lists.strQueue.read(i);
        return out;
    }
};

} // namespace

class Form1FileMenuTest : public QObject
{
    Q_OBJECT
private slots:
    void openFileAfterAQueueOfFive();
    void openFolderReplacesTheQueueAndPlaysOrLeavesAllAsItWas_data();
    void openFolderReplacesTheQueueAndPlaysOrLeavesAllAsItWas();
    void folderChooserIsModalToTheWindowWithTheTwoLineTitle();
    void dialogsBoxesAndTheChooserAreOwnedByTheWindow();
    void longScanShowsTheBusyCursorUntilItEnds();
    void addButtonAddsTheTrackAndPlaysTheNext();
    void saveAfterOpeningAnMp3LeavesTheMp3Intact();
    void m3u8NamedInThePlaylistDialogReadsAsUtf8();
    void playlistFilesThroughTheMenu();
    void playlistFilesWrittenElsewhereOpenWhole_data();
    void playlistFilesWrittenElsewhereOpenWhole();
    void mp3DialogSettingsAreBackAfterEveryPlaylistDialog_data();
    void mp3DialogSettingsAreBackAfterEveryPlaylistDialog();
    void controlsHaveNamesForScreenReaders();
};

void Form1FileMenuTest::openFileAfterAQueueOfFive()
{
    Harness h;
    h.playing({"/q/1.mp3", "/q/2.mp3", "/q/3.mp3", "/q/4.mp3", "/q/5.mp3"}, 3);
    h.dialog.answers = {QStringLiteral("/music/new.mp3")};
    h.form->menu_open->trigger();
    QCOMPARE(h.decoder.calls,
             (QStringList{"stop", "close", "open /music/new.mp3", "getState", "play"}));
    QCOMPARE(h.form->windowTitle(), QStringLiteral("/music/new.mp3"));
    QCOMPARE(h.queue(), QStringList{"/music/new.mp3"});
    QCOMPARE(h.lists.lngQueueIndex, 1);
    QCOMPARE(h.lists.strQueue.read(2), QStringLiteral("/q/2.mp3"));
    QVERIFY(h.form->Command2->isEnabled());
    QVERIFY(!h.form->Command1[0]->isEnabled());

    // Cancelled: the track, the queue and the buttons stay as they were.
    h.decoder.calls.clear();
    h.form->menu_open->trigger();
    QVERIFY(h.decoder.calls.isEmpty());
    QCOMPARE(h.form->windowTitle(), QStringLiteral("/music/new.mp3"));
    QVERIFY(h.form->Command2->isEnabled());

    // Refused by the decoder: the message, and the queue unchanged.
    h.decoder.refused.insert("/music/bad.mp3");
    h.dialog.answers = {QStringLiteral("/music/bad.mp3")};
    h.form->menu_open->trigger();
    QCOMPARE(h.msgBox.texts, QStringList{tracklisttexts::kOpenFailed});
    QCOMPARE(h.queue(), QStringList{"/music/new.mp3"});
}

void Form1FileMenuTest::openFolderReplacesTheQueueAndPlaysOrLeavesAllAsItWas_data()
{
    QTest::addColumn<QStringList>("files"); // made in the chosen folder
    QTest::addColumn<QStringList>("queue"); // relative to it; empty: the old queue stays
    QTest::newRow("tracks") << QStringList{"b/c.mp3", "c.MP3", "a.mp3", "cover.jpg"}
                            << QStringList{"a.mp3", "b/c.mp3", "c.MP3"};
    QTest::newRow("one track") << QStringList{"deep/er/only.mp3"}
                               << QStringList{"deep/er/only.mp3"};
    QTest::newRow("no track") << QStringList{"cover.jpg", "notes.mp3.txt"} << QStringList{};
    QTest::newRow("empty folder") << QStringList{} << QStringList{};
}

void Form1FileMenuTest::openFolderReplacesTheQueueAndPlaysOrLeavesAllAsItWas()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, queue);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const QString &f : files)
        touch(dir.filePath(f));

    Harness h;
    const QStringList old = {"/old/1.mp3", "/old/2.mp3", "/old/3.mp3"};
    h.playing(old, 1);
    h.browser.answer = dir.path();
    h.form->menu_openfolder->trigger();
    QCOMPARE(h.browser.titles.size(), 1);
    QVERIFY(h.msgBox.texts.isEmpty());

    if (queue.isEmpty()) {
        // The old track plays on; the old queue and its index are back.
        QVERIFY(h.decoder.calls.isEmpty());
        QCOMPARE(h.decoder.state, int32_t(Vbmp3Playing));
        QCOMPARE(h.form->windowTitle(), old[0]);
        QCOMPARE(h.queue(), old);
        QCOMPARE(h.lists.lngQueueIndex, 1);
        // ...and next steps through the old entries.
        h.form->Command1[4]->click();
        QCOMPARE(h.form->windowTitle(), old[1]);
        return;
    }
    QStringList expected;
    for (const QString &q : queue)
        expected << dir.filePath(q);
    QCOMPARE(h.queue(), expected);
    QCOMPARE(h.lists.lngQueueIndex, 1);
    // The old track stopped and closed, entry 1 played from its start.
    QCOMPARE(h.decoder.calls,
             (QStringList{"stop", "close", "open " + expected[0], "getState", "play"}));
    QCOMPARE(h.form->windowTitle(), expected[0]);
    QCOMPARE(h.form->menu_nowtime->text(), QStringLiteral("00:00/02:05"));
    // Fewer tracks than before: the entries up to the old count are empty.
    for (int32_t i = int32_t(expected.size()) + 1; i <= 3; ++i)
        QVERIFY(h.lists.strQueue.read(i).isEmpty());
}

void Form1FileMenuTest::folderChooserIsModalToTheWindowWithTheTwoLineTitle()
{
    // The program's own chooser, made without an owner as at start-up.
    QtFolderBrowser chooser;
    Harness h(&chooser);
    h.playing({"/old/1.mp3"});
    h.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(h.form));

    QWidget *owner = nullptr;
    QString title;
    bool modal = false;
    whenModalShows([&](QWidget *w) {
        owner = w->parentWidget();
        modal = w->isModal();
        if (auto *label = w->findChild<QLabel *>(QStringLiteral("title")))
            title = label->text();
        static_cast<QDialog *>(w)->reject();
    });
    h.form->menu_openfolder->trigger();
    QCOMPARE(owner, h.form);
    QVERIFY(modal);
    QCOMPARE(title.split(u'\n'), (QStringList{"MP3ファイルがあるフォルダ（でなくてもかまわない）",
                                              "を指定してください"}));
    // Cancelled: nothing changed. The progress tick may have run meanwhile.
    h.decoder.calls.removeAll(QStringLiteral("getState"));
    QVERIFY(h.decoder.calls.isEmpty());
    QCOMPARE(h.decoder.state, int32_t(Vbmp3Playing));
    QCOMPARE(h.queue(), QStringList{"/old/1.mp3"});
}

void Form1FileMenuTest::dialogsBoxesAndTheChooserAreOwnedByTheWindow()
{
    // The program's own dialog, message box and chooser, made without an
    // owner as at start-up, while another window is the active one.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString track = dir.filePath(QStringLiteral("refused.mp3"));
    touch(track);
    RealDialogsWindow window(
        [&](RealDialogsWindow &r) { r.decoder.refused.insert(QFile::encodeName(track)); });
    Form1 &form = window.form;
    QWidget other;
    other.setWindowTitle(QStringLiteral("another window"));
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));

    QStringList owners;
    auto noteOwner = [&](QWidget *w) {
        owners << QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') +
                      (w->parentWidget() ? w->parentWidget()->objectName()
                                         : QStringLiteral("none"));
    };
    // Open a file the decoder refuses: the file dialog, then the message box.
    whenModalShows([&](QWidget *w) {
        noteOwner(w);
        auto *files = qobject_cast<QFileDialog *>(w);
        QVERIFY(files);
        files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(track);
        static_cast<QDialog *>(files)->accept();
        whenModalShows([&](QWidget *box) {
            noteOwner(box);
            static_cast<QDialog *>(box)->accept();
        });
    });
    form.menu_open->trigger();
    // The folder chooser, cancelled.
    whenModalShows([&](QWidget *w) {
        noteOwner(w);
        static_cast<QDialog *>(w)->reject();
    });
    form.menu_openfolder->trigger();
    QCOMPARE(owners, (QStringList{"QFileDialog Form1", "QMessageBox Form1", "QDialog Form1"}));
}

void Form1FileMenuTest::saveAfterOpeningAnMp3LeavesTheMp3Intact()
{
    // 開く a file, the add button, Ctrl+S (no playlist file yet, so the save
    // dialog), Enter, and はい to whatever the dialog asks: the one dialog
    // last held the MP3's name, which a save must not propose.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString song = dir.filePath(QStringLiteral("song.mp3"));
    const QByteArray sound(4096, '\xff');
    {
        QFile f(song);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(sound), qint64(sound.size()));
    }
    RealDialogsWindow window;
    Form1 &form = window.form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));

    whenModalShows([&](QWidget *w) {
        auto *files = qobject_cast<QFileDialog *>(w);
        QVERIFY(files);
        files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(song);
        static_cast<QDialog *>(files)->accept();
    });
    form.menu_open->trigger();
    QCOMPARE(window.lists.strCurrentFile, song);
    form.Command2->click();
    QCOMPARE(window.lists.lngPlaylistCount(), 1);

    QString proposedIn, proposedName;
    bool asked = false;
    whenModalShows([&](QWidget *w) {
        auto *files = qobject_cast<QFileDialog *>(w);
        QVERIFY(files);
        auto *edit = files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        proposedIn = files->directory().absolutePath();
        proposedName = edit->text();
        // Yes to a question the Enter may bring up (inside its own loop).
        auto *poll = new QTimer(files);
        QObject::connect(poll, &QTimer::timeout, poll, [&asked, poll] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                asked = true;
                poll->stop();
                box->button(QMessageBox::Yes)->click();
            }
        });
        poll->start(5);
        QTest::keyClick(edit, Qt::Key_Return);
        poll->stop();
        if (files->isVisible())
            files->reject();
    });
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(&form, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(bytesOf(song), sound);
    QVERIFY(!asked);
    QCOMPARE(window.lists.strPlaylistPath, QString());
    QCOMPARE(proposedIn, dir.path());
    QCOMPARE(proposedName, QString());

    // A playlist's name is proposed again: save as list.m3u, then save as.
    const QString list = dir.filePath(QStringLiteral("list.m3u"));
    whenModalShows([&](QWidget *w) {
        auto *edit = w->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(edit);
        edit->setText(QStringLiteral("list"));
        QTest::keyClick(edit, Qt::Key_Return);
    });
    form.menu_playlistsave->trigger();
    QCOMPARE(window.lists.strPlaylistPath, list);
    whenModalShows([&](QWidget *w) {
        proposedName = w->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text();
        static_cast<QDialog *>(w)->reject();
    });
    form.menu_playlistsave->trigger();
    QCOMPARE(proposedName, QStringLiteral("list.m3u"));
    QCOMPARE(bytesOf(song), sound);
}

void Form1FileMenuTest::m3u8NamedInThePlaylistDialogReadsAsUtf8()
{
    // The dialog's filter shows .m3u files; a typed .m3u8 name opens, and
    // its bytes (no mark, a name that is not UTF-8) read as UTF-8.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString list = dir.filePath(QStringLiteral("theirs.m3u8"));
    {
        QFile f(list);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#EXTM3U\n/m/\xe6\x9b\xb2.mp3\n\n/m/\xff.mp3\n");
    }
    RealDialogsWindow window;
    QStringList filters;
    whenModalShows([&](QWidget *w) {
        auto *files = qobject_cast<QFileDialog *>(w);
        QVERIFY(files);
        filters = files->nameFilters();
        auto *edit = files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        edit->setText(list);
        QTest::keyClick(edit, Qt::Key_Return);
        if (files->isVisible())
            files->reject();
    });
    window.form.menu_playlistopen->trigger();
    QCOMPARE(filters, QStringList{QStringLiteral("MP3プレイリスト(*.m3u)")});
    QCOMPARE(window.lists.strPlaylistPath, list);
    QCOMPARE(window.lists.lngPlaylistCount(), 2);
    QCOMPARE(window.lists.strPlaylist.read(1), QStringLiteral("/m/曲.mp3"));
    QCOMPARE(window.lists.strPlaylist.read(2), fromFileSystemName("/m/\xff.mp3"));
}

void Form1FileMenuTest::longScanShowsTheBusyCursorUntilItEnds()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    touch(dir.filePath("a/1.mp3"));
    touch(dir.filePath("b/2.mp3"));
    const struct
    {
        const char *label;
        int delayMs;
        bool busyLater; // at the folders after the first
    } cases[] = {
        {"quick", 0, false},
        {"slow", int(TrackListCommands::kBusyAfterMs) + 20, true},
    };
    for (const auto &c : cases) {
        Harness h;
        h.listing.firstFolderDelay = std::chrono::milliseconds(c.delayMs);
        h.browser.answer = dir.path();
        h.form->menu_openfolder->trigger();
        QCOMPARE(h.queue().size(), qsizetype(2));
        QCOMPARE(h.listing.busyAtFolder.size(), size_t(3));
        QVERIFY2(!h.listing.busyAtFolder[0], c.label);
        QVERIFY2(h.listing.busyAtFolder[1] == c.busyLater, c.label);
        QVERIFY2(h.listing.busyAtFolder[2] == c.busyLater, c.label);
        // Gone again before the track plays, and the track plays.
        QVERIFY2(QGuiApplication::overrideCursor() == nullptr, c.label);
        QCOMPARE(h.decoder.state, int32_t(Vbmp3Playing));
    }
}

void Form1FileMenuTest::addButtonAddsTheTrackAndPlaysTheNext()
{
    Harness h;
    h.playing({"/q/1.mp3", "/q/2.mp3", "/q/3.mp3"});
    QVERIFY(h.form->Command2->isEnabled());
    QTest::mouseClick(h.form->Command2, Qt::LeftButton);
    QTest::mouseClick(h.form->Command2, Qt::LeftButton);
    QCOMPARE(h.lists.lngPlaylistCount(), 2);
    QCOMPARE(h.lists.strPlaylist.read(1), QStringLiteral("/q/1.mp3"));
    QCOMPARE(h.lists.strPlaylist.read(2), QStringLiteral("/q/2.mp3"));
    QCOMPARE(h.lists.lngQueueIndex, 3);
    QCOMPARE(h.form->windowTitle(), QStringLiteral("/q/3.mp3"));
    QCOMPARE(h.decoder.state, int32_t(Vbmp3Playing));

    // An error in the next-track step ends the click only: the track was
    // added, the window goes on working.
    h.decoder.throwOnPlay = true;
    h.lists.lngQueueIndex = 1;
    QTest::mouseClick(h.form->Command2, Qt::LeftButton);
    QCOMPARE(h.lists.lngPlaylistCount(), 3);
    QCOMPARE(h.lists.strPlaylist.read(3), QStringLiteral("/q/3.mp3"));
    QVERIFY(!h.program->commands().hasEnded());
    h.decoder.throwOnPlay = false;
    h.decoder.calls.clear();
    h.form->Command1[2]->setEnabled(true);
    h.form->Command1[2]->click();
    QCOMPARE(h.decoder.calls, QStringList{"stop"});

    // A full playlist: told so, nothing added, no next track.
    h.playing({"/q/1.mp3", "/q/2.mp3"});
    h.lists.setLngPlaylistCount(TrackList::kCapacity);
    QTest::mouseClick(h.form->Command2, Qt::LeftButton);
    QCOMPARE(h.msgBox.texts, QStringList{tracklisttexts::kPlaylistFull});
    QCOMPARE(h.lists.lngPlaylistCount(), TrackList::kCapacity);
    QVERIFY(h.decoder.calls.isEmpty());
}

void Form1FileMenuTest::playlistFilesThroughTheMenu()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath("list.m3u");
    Harness h;
    h.playing({"/q/1.mp3", "/q/2.mp3"}, 2);
    fillList(h.lists.strPlaylist, {"/A", "/B"});

    // Overwrite with nothing remembered asks like Save as.
    h.dialog.answers = {file};
    h.form->menu_overwrite->trigger();
    QCOMPARE(bytesOf(file), QByteArray("/A\r\n/B\r\n\r\n"));
    QCOMPARE(h.lists.strPlaylistPath, file);
    QCOMPARE(h.dialog.saves, 1);

    // Then without a dialog.
    h.lists.strPlaylist.append(QStringLiteral("/曲"));
    h.form->menu_overwrite->trigger();
    QCOMPARE(h.dialog.saves, 1);
    QCOMPARE(bytesOf(file), QByteArray("/A\r\n/B\r\n/\x8b\xc8\r\n\r\n"));

    // New empties the playlist and forgets the file; the queue stays.
    h.form->menu_playlistnew->trigger();
    QCOMPARE(h.lists.lngPlaylistCount(), 0);
    QVERIFY(h.lists.strPlaylistPath.isEmpty());
    QCOMPARE(h.queue(), (QStringList{"/q/1.mp3", "/q/2.mp3"}));

    // Open fills both lists, keeps the queue index; the track plays on.
    h.dialog.answers = {file};
    h.form->menu_playlistopen->trigger();
    QCOMPARE(h.queue(), (QStringList{"/A", "/B", "/曲"}));
    QCOMPARE(h.lists.lngPlaylistCount(), 3);
    QCOMPARE(h.lists.lngQueueIndex, 2);
    QCOMPARE(h.lists.strPlaylistPath, file);
    QVERIFY(h.decoder.calls.isEmpty());
    QCOMPARE(h.form->windowTitle(), QStringLiteral("/q/2.mp3"));

    // Save as elsewhere; its cancel changes nothing.
    const QString other = dir.filePath("other.m3u");
    h.dialog.answers = {other, std::nullopt};
    h.form->menu_playlistsave->trigger();
    QCOMPARE(bytesOf(other), bytesOf(file));
    h.form->menu_playlistsave->trigger();
    QCOMPARE(h.lists.strPlaylistPath, other);
    QVERIFY(h.msgBox.texts.isEmpty());
}

void Form1FileMenuTest::playlistFilesWrittenElsewhereOpenWhole_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("entries");
    // An entry "./x" stands for x in the playlist's own folder.
    QTest::newRow("the program's own") << QByteArray("/A\r\n/B\r\n\r\n") << QStringList{"/A", "/B"};
    QTest::newRow("one ending after the last path")
        << QByteArray("/A\r\n/B\r\n") << QStringList{"/A", "/B"};
    QTest::newRow("no ending after the last path")
        << QByteArray("/A\r\n/B") << QStringList{"/A", "/B"};
    QTest::newRow("LF endings") << QByteArray("/A\n/B\n") << QStringList{"/A", "/B"};
    QTest::newRow("CR endings, blank and # lines")
        << QByteArray("#A\r\r/B\r\r") << QStringList{"/B"};
    QTest::newRow("blank lines, a file URI")
        << QByteArray("#EXTM3U\n\nfile:///m/%E6%9B%B2.mp3\n\n/A\n")
        << QStringList{QStringLiteral("/m/曲.mp3"), "/A"};
    QTest::newRow("extended, relative entries")
        << QByteArray("#EXTM3U\r\n#EXTINF:3,x\r\nx.mp3\r\n#EXTINF:3,y\r\nsub/../y.mp3\r\n")
        << QStringList{"./x.mp3", "./y.mp3"};
    QTest::newRow("zero bytes") << QByteArray() << QStringList{};
}

void Form1FileMenuTest::playlistFilesWrittenElsewhereOpenWhole()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, entries);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (QString &entry : entries)
        if (entry.startsWith(u"./"))
            entry = dir.path() + entry.mid(1);
    QFile file(dir.filePath("foreign.m3u"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    Harness h;
    h.playing({"/q/1.mp3", "/q/2.mp3", "/q/3.mp3"}, 3);
    h.dialog.answers = {file.fileName()};
    h.form->menu_playlistopen->trigger();
    QCOMPARE(h.queue(), entries);
    QCOMPARE(h.lists.lngPlaylistCount(), int32_t(entries.size()));
    QCOMPARE(h.lists.strPlaylistPath, file.fileName());
    // Kept, but never past the new queue's end (entry 1 of an empty one).
    const int32_t count = int32_t(entries.size());
    QCOMPARE(h.lists.lngQueueIndex, std::min(3, std::max(count, 1)));
    QCOMPARE(h.decoder.state, int32_t(Vbmp3Playing));
}

void Form1FileMenuTest::mp3DialogSettingsAreBackAfterEveryPlaylistDialog_data()
{
    // item: the playlist command; answer: its dialog's answer ("" cancels);
    // the playlist dialog must have shown the playlist settings.
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("told"); // that the playlist was not saved
    QTest::newRow("open") << "menu_playlistopen"
                          << "list.m3u" << false;
    QTest::newRow("open cancelled") << "menu_playlistopen"
                                    << "" << false;
    QTest::newRow("open of a missing file") << "menu_playlistopen"
                                            << "missing.m3u" << false;
    QTest::newRow("save as") << "menu_playlistsave"
                             << "new.m3u" << false;
    QTest::newRow("save as cancelled") << "menu_playlistsave"
                                       << "" << false;
    QTest::newRow("save as into a missing folder") << "menu_playlistsave"
                                                   << "none/x.m3u" << true;
    QTest::newRow("overwrite asking, cancelled") << "menu_overwrite"
                                                 << "" << false;
}

void Form1FileMenuTest::mp3DialogSettingsAreBackAfterEveryPlaylistDialog()
{
    QFETCH(QString, item);
    QFETCH(QString, answer);
    QFETCH(bool, told);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile list(dir.filePath("list.m3u"));
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write("/x.mp3\r\n\r\n");
    list.close();

    Harness h;
    h.dialog.answers = {answer.isEmpty() ? std::optional<QString>() : dir.filePath(answer)};
    h.form->findChild<QAction *>(item)->trigger();
    // The open-file command, then the first play's own prompt: both cancelled.
    h.form->menu_open->trigger();
    h.form->Command1[0]->click();

    QCOMPARE(h.dialog.shown.size(), size_t(3));
    QCOMPARE(h.dialog.shown[0].defaultExt, tracklisttexts::kPlaylistDefaultExt);
    QCOMPARE(h.dialog.shown[0].filter, tracklisttexts::kPlaylistFilter);
    for (size_t i : {1u, 2u}) {
        QVERIFY(!h.dialog.shown[i].save);
        QCOMPARE(h.dialog.shown[i].defaultExt, tracklisttexts::kMp3DefaultExt);
        QCOMPARE(h.dialog.shown[i].filter, tracklisttexts::kMp3Filter);
    }
    QCOMPARE(h.msgBox.texts, told ? QStringList{tracklisttexts::kOverwriteFailed} : QStringList{});
}

void Form1FileMenuTest::controlsHaveNamesForScreenReaders()
{
    Harness h;
    Form1 &f = *h.form;
    const struct
    {
        QWidget *control;
        QString name;
        QString description;
    } cases[] = {
        {f.Command1[0], QStringLiteral("再生"), {}},
        {f.Command1[1], QStringLiteral("一時停止"), {}},
        {f.Command1[2], QStringLiteral("停止"), {}},
        {f.Command1[3], QStringLiteral("一曲戻す"), {}},
        {f.Command1[4], QStringLiteral("一曲進む"), {}},
        {f.Command2, QStringLiteral("プレイリストに追加します"), {}},
        // Its description follows the place (readerinterfaces_test).
        {f.Slider1, QStringLiteral("再生位置"), {}},
        {f.Slider2, QStringLiteral("ボリュームを設定してください"), {}},
    };
    for (const auto &c : cases) {
        QCOMPARE(c.control->accessibleName(), c.name);
        QCOMPARE(c.control->accessibleDescription(), c.description);
    }
}

QTEST_MAIN(Form1FileMenuTest)
#include "form1_filemenu_test.moc"

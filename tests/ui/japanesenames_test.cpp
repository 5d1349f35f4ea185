// File names copied from Japanese Windows machines, code page 932 bytes
// where Linux names are UTF-8: the main window's caption and the queue and
// playlist windows show them decoded, while the lists, the loaded track and
// a saved playlist keep their bytes. Names of other bytes show as before.
#include "platform/fsname.h"
#include "ui/form3.h"
#include "ui/form4.h"
#include "ui/scriptedwindow.h"
#include "ui/tracklistview.h"
#include "windows_fixtures.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// /music/日本語.mp3, its name in code page 932.
const QByteArray kCp932Path("/music/\x93\xfa\x96\x7b\x8c\xea.mp3");
// /music/Mädchen.mp3 in Latin-1, /music/音楽.mp3 in UTF-8.
const QByteArray kLatin1Path("/music/M\xe4"
                             "dchen.mp3");
const QString kUtf8Path = QStringLiteral("/music/音楽.mp3");

QStringList rowsOf(QWidget *window)
{
    auto *list = window->findChild<TrackListView *>();
    QStringList texts;
    for (int i = 0; list && i < list->topLevelItemCount(); ++i)
        texts.append(list->topLevelItem(i)->text(0));
    return texts;
}

} // namespace

class JapaneseNamesTest : public QObject
{
    Q_OBJECT

private slots:
    void shownDecodedKeptAsBytes();
};

void JapaneseNamesTest::shownDecodedKeptAsBytes()
{
    ScriptedWindow w;
    const QString cp932Path = fromFileSystemName(kCp932Path);
    const QString latin1Path = fromFileSystemName(kLatin1Path);
    w.dialog.answers.push_back(cp932Path);
    w.form->menu_open_Click();
    QCOMPARE(w.form->windowTitle(), QStringLiteral("/music/日本語.mp3"));
    QCOMPARE(toFileSystemName(w.lists.strCurrentFile), kCp932Path);
    QCOMPARE(w.decoder.lastOpened, kCp932Path);

    // Into the playlist (the add button), and two more names in the queue.
    w.form->Command2_Click();
    w.lists.strQueue.write(2, latin1Path);
    w.lists.strQueue.write(3, kUtf8Path);
    w.lists.setLngQueueCount(3);

    QStringList queueRows;
    whenModalShows([&](QWidget *window) {
        queueRows = rowsOf(window);
        window->close();
    });
    w.form->menu_playlist_Click();
    QCOMPARE(queueRows, (QStringList{QStringLiteral("/music/日本語.mp3"), latin1Path, kUtf8Path}));

    QStringList playlistRows;
    whenModalShows([&](QWidget *window) {
        playlistRows = rowsOf(window);
        window->close();
    });
    w.form->menu_editingplaylist_Click();
    QCOMPARE(playlistRows, QStringList{QStringLiteral("/music/日本語.mp3")});

    // The lists keep the bytes, and so does a saved playlist.
    QCOMPARE(toFileSystemName(w.lists.strQueue.read(1)), kCp932Path);
    QCOMPARE(toFileSystemName(w.lists.strPlaylist.read(1)), kCp932Path);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString saved = dir.filePath(QStringLiteral("list.m3u"));
    w.dialog.answers.push_back(saved);
    w.form->menu_playlistsave_Click();
    QFile file(saved);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY2(file.readAll().contains(kCp932Path + "\r\n"), "the name's own bytes");
}

QTEST_MAIN(JapaneseNamesTest)
#include "japanesenames_test.moc"

// The command layer behind the real window and its real modal windows: a
// file handed over (as a second start, OpenUri or a drop hands it) while a
// modal window is open is kept and opened once the window has closed, in
// the order they came; the transport keys of the desktop are dropped.
#include "lists/tracklistcommands.h"
#include "ui/realdialogswindow.h"
#include "ui/windows_fixtures.h"

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>

class CommandsTest : public QObject
{
    Q_OBJECT

    // Queue entry 1 loaded, stopped: closing the queue window plays it
    // rather than asking for a file.
    static void loadTrack(RealDialogsWindow &w)
    {
        w.lists.strQueue.write(1, QStringLiteral("/m/a.mp3"));
        w.lists.setLngQueueCount(1);
        w.lists.lngQueueIndex = 1;
        QString name = w.lists.strQueue.read(1);
        QVERIFY(w.program.player().Mp3FileOpen(name));
        w.decoder.calls.clear();
    }

    static void closeSoon(QWidget *modal)
    {
        QPointer<QWidget> guard(modal);
        QTimer::singleShot(0, modal, [guard] {
            if (guard)
                guard->close();
        });
    }

private slots:
    void handOverDuringEachModalWindow_data()
    {
        QTest::addColumn<QString>("item"); // the menu item that opens the modal window
        QTest::newRow("file dialog") << "menu_open";
        QTest::newRow("playlist file dialog") << "menu_playlistopen";
        QTest::newRow("folder chooser") << "menu_openfolder";
        QTest::newRow("About box") << "menu_version";
        QTest::newRow("queue window") << "menu_playlist";
        QTest::newRow("playlist window") << "menu_editingplaylist";
        QTest::newRow("message box") << QString();
    }
    void handOverDuringEachModalWindow()
    {
        QFETCH(QString, item);
        RealDialogsWindow w;
        loadTrack(w);
        Commands &commands = w.program.commands();
        w.decoder.refused.insert("/m/bad.mp3");
        bool sawModal = false;
        bool ranInside = false;
        whenModalShows([&](QWidget *modal) {
            sawModal = true;
            commands.openPaths({QStringLiteral("/m/b.mp3")});
            commands.clickTransport(Player::Next); // a media key: dropped
            QCOMPARE(commands.keptCount(), size_t(1));
            ranInside = w.decoder.calls.contains(QStringLiteral("open /m/b.mp3"));
            closeSoon(modal);
        });
        if (item.isEmpty()) // the open-file command's message for a refused file
            commands.openPaths({QStringLiteral("/m/bad.mp3")});
        else
            w.form.findChild<QAction *>(item)->trigger();
        QVERIFY(sawModal);
        QVERIFY2(!ranInside, "a kept command ran behind the modal window");
        QTRY_COMPARE(w.decoder.lastOpened, QByteArray("/m/b.mp3"));
        QCOMPARE(commands.keptCount(), size_t(0));
        QCOMPARE(w.lists.lngQueueCount(), 1);
        QCOMPARE(w.lists.strQueue.read(1), QStringLiteral("/m/b.mp3"));
        QCOMPARE(w.lists.strCurrentFile, QStringLiteral("/m/b.mp3"));
        QVERIFY(w.decoder.calls.contains(QStringLiteral("play")));
        QCOMPARE(w.lists.lngQueueIndex, 1); // next was not pressed
    }

    // Several bad files handed over one after another: each gets its
    // message in turn, and the good one after them opens.
    void keptCommandsRunInTheOrderTheyCame()
    {
        RealDialogsWindow w;
        Commands &commands = w.program.commands();
        for (const char *bad : {"/m/bad1.mp3", "/m/bad2.mp3", "/m/bad3.mp3"})
            w.decoder.refused.insert(bad);
        int boxes = 0;
        std::function<void(QWidget *)> onBox = [&](QWidget *modal) {
            ++boxes;
            if (boxes == 1) {
                commands.openPaths({QStringLiteral("/m/bad2.mp3")});
                commands.openPaths({QStringLiteral("/m/bad3.mp3")});
                commands.openPaths({QStringLiteral("/m/good.mp3")});
            }
            if (boxes < 3)
                QTimer::singleShot(0, [&] { whenModalShows(onBox); });
            closeSoon(modal);
        };
        whenModalShows(onBox);
        commands.openPaths({QStringLiteral("/m/bad1.mp3")});
        QTRY_COMPARE(w.decoder.lastOpened, QByteArray("/m/good.mp3"));
        QCOMPARE(boxes, 3);
        QStringList opened = w.decoder.calls.filter(QStringLiteral("open "));
        QCOMPARE(opened, (QStringList{"open /m/bad1.mp3", "open /m/bad2.mp3", "open /m/bad3.mp3",
                                      "open /m/good.mp3"}));
        QCOMPARE(w.lists.strQueue.read(1), QStringLiteral("/m/good.mp3"));
    }

    // After the program has ended, nothing kept runs.
    void nothingKeptRunsAfterTheEnd()
    {
        RealDialogsWindow w;
        Commands &commands = w.program.commands();
        whenModalShows([&](QWidget *modal) {
            commands.openPaths({QStringLiteral("/m/b.mp3")});
            commands.quitFromOutside();
            commands.openPaths({QStringLiteral("/m/c.mp3")});
            closeSoon(modal);
        });
        w.form.findChild<QAction *>(QStringLiteral("menu_version"))->trigger();
        QTRY_VERIFY(commands.hasEnded());
        // b.mp3 came before the quit and opened; c.mp3 after it did not.
        QCOMPARE(w.decoder.lastOpened, QByteArray("/m/b.mp3"));
        QVERIFY(w.decoder.calls.contains(QStringLiteral("free")));
        QCOMPARE(commands.keptCount(), size_t(0));
    }
};

QTEST_MAIN(CommandsTest)
#include "commands_test.moc"

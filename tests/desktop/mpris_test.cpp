// The desktop part on a real main window with a scripted decoder and
// dialogs, reached through a private dbus-daemon as a desktop would reach
// it: MPRIS2 methods in every state of the buttons, the properties and their
// PropertiesChanged values, seeks and Seeked, the volume, OpenUri's refusals,
// dropped files, the command line's reading, and the sleep inhibitor against
// a stand-in portal.
#include "app/program.h"
#include "common/privatebus.h"
#include "desktop/desktopsession.h"
#include "desktop/droptarget.h"
#include "desktop/playerstate.h"
#include "desktop/sleepinhibitor.h"
#include "lists/tracklist.h"
#include "platform/fsname.h"
#include "standinportal.h"
#include "ui/form1.h"
#include "ui/scriptedwindow.h"

#include <cmath>
#include <limits>
#include <memory>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDialog>
#include <QElapsedTimer>
#include <QMimeData>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <string>

namespace {

// Tests the desktop session from outside, over a bus of its own. main starts the daemon and hands
// its address to MprisTest; nearly all tests then call start() for a fresh window, session and
// client connection. Requests go out on the client connection and are answered by the session on
// the same thread, so the helpers keep the event loop turning while they wait. What came of a
// request is read from the scripted decoder's call log, the lists and widgets, and the signals
// gathered by ChangeRecorder.
const QString kService = QLatin1String(DesktopSession::kServiceName);
const QString kPath = QLatin1String(DesktopSession::kObjectPath);
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");

// Everything PropertiesChanged carried for the Player interface, in order.
class ChangeRecorder : public QObject
{
    Q_OBJECT
public:
    // One map for each signal, so the size also tells how many signals came. Tests clear it before
    // a step to see just what that step published.
    QList<QVariantMap> changes;
    QVariantList seeks;
    // Searches from the newest signal back, since a signal carries only some of the properties.
    // After {PlaybackStatus: Playing} and then {Volume: 0.3}, the last PlaybackStatus is still
    // Playing. A name that never came gives an invalid QVariant, which reads as an empty string.
    QVariant last(const QString &name) const
    {
        for (auto it = changes.crbegin(); it != changes.crend(); ++it)
            if (it->contains(name))
                return it->value(name);
        return {};
    }
public slots:
    void propertiesChanged(const QString &interface, const QVariantMap &changed,
                           const QStringList &)
    {
        // The signal is shared by all interfaces of the object, so those of other interfaces are
        // dropped here.
        if (interface == kPlayer)
            changes.append(changed);
    }
    // Positions are in microseconds, as MPRIS sends them.
    void seeked(qlonglong position) { seeks.append(position); }
};

} // namespace

class MprisTest : public QObject
{
    Q_OBJECT
public:
    explicit MprisTest(const PrivateBus &bus) : m_bus(bus) {}

private:
    const PrivateBus &m_bus;
    // Makes the connection names of each start() unique. QtDBus keeps connections by name for the
    // whole process, and connectToBus with a known name would hand back the earlier connection.
    int m_round = 0;

    // The main window on the scripted decoder, not yet started up.
    struct Player : ScriptedWindow
    {
        Player() : ScriptedWindow(false) {}
        // The session follows the window's player: it goes first.
        ~Player()
        {
            // Both are reset in the destructor's body, while the connections and the recorder,
            // which are members, and the scripted parts of the base class still exist.
            session.reset();
            program.reset();
        }
        // The recorder's address is given to the bus connection in start(), so a player has to
        // stay where it was made.
        Player(const Player &) = delete;
        Player &operator=(const Player &) = delete;

        std::unique_ptr<DesktopSession> session;
        // QDBusConnection has no default constructor. An empty name gives an unconnected object
        // that start() replaces.
        QDBusConnection bus{QString()};
        QDBusConnection client{QString()};
        ChangeRecorder recorder;
    };

    std::unique_ptr<Player> start()
    {
        auto p = std::make_unique<Player>();
        const QString name = QStringLiteral("round%1").arg(++m_round);
        p->bus = QDBusConnection::connectToBus(m_bus.address, name + QStringLiteral("-player"));
        p->client = QDBusConnection::connectToBus(m_bus.address, name + QStringLiteral("-client"));
        p->session = std::make_unique<DesktopSession>(p->program->desktopWiring(), p->bus, [] {
            return QDBusConnection(QStringLiteral("none"));
        });
        if (p->session->start({}) != DesktopSession::Start::Run || !p->session->ownsName())
            return nullptr;
        p->load();
        p->client.connect(kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                          QStringLiteral("PropertiesChanged"), &p->recorder,
                          SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
        p->client.connect(kService, kPath, kPlayer, QStringLiteral("Seeked"), &p->recorder,
                          SLOT(seeked(qlonglong)));
        return p;
    }

    // A method call from the client, waited for without blocking the
    // player's side (the same thread serves both).
    static QDBusMessage call(Player &p, const QString &interface, const QString &method,
                             const QVariantList &args = {})
    {
        QDBusMessage m = QDBusMessage::createMethodCall(kService, kPath, interface, method);
        m.setArguments(args);
        QDBusPendingCallWatcher watcher(p.client.asyncCall(m));
        if (!QTest::qWaitFor([&] { return watcher.isFinished(); }, 5000))
            return {};
        // The work the call queued runs from the event loop.
        QTest::qWait(20);
        return watcher.reply();
    }
    static QDBusMessage player(Player &p, const QString &method, const QVariantList &args = {})
    {
        return call(p, kPlayer, method, args);
    }
    static QVariant property(Player &p, const QString &name, const QString &interface = kPlayer)
    {
        const QDBusMessage r = call(p, QStringLiteral("org.freedesktop.DBus.Properties"),
                                    QStringLiteral("Get"), {interface, name});
        return r.arguments().isEmpty() ? QVariant()
                                       : r.arguments().first().value<QDBusVariant>().variant();
    }
    static QDBusMessage setProperty(Player &p, const QString &name, const QVariant &value)
    {
        return call(p, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
                    {kPlayer, name, QVariant::fromValue(QDBusVariant(value))});
    }
    static QVariantMap metadata(Player &p)
    {
        const QVariant v = property(p, QStringLiteral("Metadata"));
        return qdbus_cast<QVariantMap>(v.value<QDBusArgument>());
    }
    // A drag entering the main window and dropped there, as the window
    // system delivers it; whether the drop was taken.
    static bool dropOn(Player &p, const QMimeData &data, QWidget *target = nullptr)
    {
        if (!target)
            target = p.form;
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        QTest::qWait(20);
        return drop.isAccepted();
    }

    // Opens a track through the window's own open-file command.
    static void openTrack(Player &p, const QString &path)
    {
        // The answer has to be in place before the command runs, because the command opens the
        // scripted dialog, which takes its answer from this list.
        p.dialog.answers.push_back(path);
        p.form->menu_open_Click();
        // Removes the opening itself from the log. Calls made during the wait below stay in it, so
        // tests that compare the log exactly clear it once more.
        p.decoder.calls.clear();
        QTest::qWait(20);
    }

private slots:
    // When initTestCase fails QtTest skips all the other tests, so a missing daemon gives one
    // clear message and not a failure for each row.
    void initTestCase() { QVERIFY2(!m_bus.address.isEmpty(), "dbus-daemon did not start"); }

    // What each method does from each state the buttons can show. Before
    // any track, the buttons that are enabled ask for a file (cancelled
    // here); the disabled ones do nothing, as a click on them does nothing.
    void methodsInEveryState_data()
    {
        // The state is set up first, then the method is called. The columns after it hold the
        // number of file dialogs it opens, the decoder calls it makes and the status read
        // afterwards.
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("dialogs");
        QTest::addColumn<QStringList>("decoderCalls");
        QTest::addColumn<QString>("status");
        // The empty list of decoder calls. The string "none" in the rows is something else: the
        // state without a track.
        const QStringList none;
        QTest::newRow("no track, Play asks") << "none"
                                             << "Play" << 1 << none << "Stopped";
        QTest::newRow("no track, PlayPause asks") << "none"
                                                  << "PlayPause" << 1 << none << "Stopped";
        QTest::newRow("no track, Next asks") << "none"
                                             << "Next" << 1 << none << "Stopped";
        QTest::newRow("no track, Previous asks") << "none"
                                                 << "Previous" << 1 << none << "Stopped";
        QTest::newRow("no track, Pause is disabled") << "none"
                                                     << "Pause" << 0 << none << "Stopped";
        QTest::newRow("no track, Stop is disabled") << "none"
                                                    << "Stop" << 0 << none << "Stopped";
        QTest::newRow("playing, Play does nothing") << "playing"
                                                    << "Play" << 0 << none << "Playing";
        // getState is written where the player asks for it, but the test strips it from both
        // sides, so just "pause" is compared.
        QTest::newRow("playing, PlayPause pauses")
            << "playing"
            << "PlayPause" << 0 << QStringList{"getState", "pause"} << "Paused";
        QTest::newRow("playing, Pause")
            << "playing"
            << "Pause" << 0 << QStringList{"getState", "pause"} << "Paused";
        QTest::newRow("playing, Stop") << "playing"
                                       << "Stop" << 0 << QStringList{"stop"} << "Stopped";
        QTest::newRow("paused, PlayPause resumes")
            << "paused"
            << "PlayPause" << 0 << QStringList{"getState", "restart"} << "Playing";
        QTest::newRow("paused, Pause does nothing") << "paused"
                                                    << "Pause" << 0 << none << "Paused";
        QTest::newRow("stopped, Stop is disabled") << "stopped"
                                                   << "Stop" << 0 << none << "Stopped";
        QTest::newRow("stopped, Play plays")
            << "stopped"
            << "Play" << 0 << QStringList{"getState", "play"} << "Playing";
        // With a single entry Next comes round to the same file, which is closed and opened again
        // and not merely rewound.
        QTest::newRow("playing, Next replays the only entry")
            << "playing"
            << "Next" << 0 << QStringList{"stop", "close", "open /m/a.mp3", "getState", "play"}
            << "Playing";
    }
    void methodsInEveryState()
    {
        QFETCH(QString, state);
        QFETCH(QString, method);
        QFETCH(int, dialogs);
        QFETCH(QStringList, decoderCalls);
        QFETCH(QString, status);
        auto p = start();
        QVERIFY(p);
        if (state != QLatin1String("none")) {
            openTrack(*p, QStringLiteral("/m/a.mp3"));
            // The index picks the button: 0 plays, 1 pauses and 2 stops.
            if (state == QLatin1String("paused"))
                p->form->Command1_Click(1);
            if (state == QLatin1String("stopped"))
                p->form->Command1_Click(2);
            p->decoder.calls.clear();
        }
        // openTrack has opened a dialog of its own, so the test counts the difference. From
        // "playing" with Play, the count is 1 before and 1 after, which gives the expected 0.
        const int dialogsBefore = p->dialog.opens;
        // A method whose button is disabled still gets a normal reply; it does nothing, but it is
        // no error for the caller.
        QCOMPARE(player(*p, method).type(), QDBusMessage::ReplyMessage);
        QCOMPARE(p->dialog.opens - dialogsBefore, dialogs);
        QStringList calls = p->decoder.calls;
        calls.removeAll(QStringLiteral("getState")); // ticks come and go
        // The expected list is stripped as well, or the rows that name getState could not match.
        decoderCalls.removeAll(QStringLiteral("getState"));
        QCOMPARE(calls, decoderCalls);
        QCOMPARE(property(*p, QStringLiteral("PlaybackStatus")).toString(), status);
    }

    // The buttons' states are published as they change, with their values,
    // also when the progress tick finds that a track has ended by itself.
    void propertiesChangedFollowTheButtons()
    {
        auto p = start();
        QVERIFY(p);
        // Before a track is loaded neither pausing nor seeking is on offer; this is the starting
        // point for the changes below.
        QCOMPARE(property(*p, QStringLiteral("CanPause")).toBool(), false);
        QCOMPARE(property(*p, QStringLiteral("CanSeek")).toBool(), false);
        openTrack(*p, QStringLiteral("/m/a.mp3"));
        // The signal comes back through the daemon and the event loop, so it is waited for.
        QTRY_COMPARE(p->recorder.last(QStringLiteral("PlaybackStatus")).toString(),
                     QStringLiteral("Playing"));
        // These two are read without waiting: they have to arrive together with the status or
        // before it.
        QCOMPARE(p->recorder.last(QStringLiteral("CanPause")).toBool(), true);
        QCOMPARE(p->recorder.last(QStringLiteral("CanSeek")).toBool(), true);

        // Stop sets play, pause and stop one by one; half-way they read as
        // paused, which must never be published.
        p->recorder.changes.clear();
        p->form->Command1_Click(2);
        QTRY_COMPARE(p->recorder.last(QStringLiteral("PlaybackStatus")).toString(),
                     QStringLiteral("Stopped"));
        // The three button changes have to end up in a single signal. One sent half-way would make
        // the count 2 and show a pause that never was.
        QCOMPARE(p->recorder.changes.size(), 1);
        p->form->Command1_Click(0);
        QTRY_COMPARE(p->recorder.last(QStringLiteral("PlaybackStatus")).toString(),
                     QStringLiteral("Playing"));

        p->recorder.changes.clear();
        // The decoder is switched to stopped behind the window's back, and the tick called by hand
        // is what finds it.
        p->decoder.state = Vbmp3Stopped; // the track ends
        p->form->Timer1_Timer();
        QTRY_COMPARE(p->recorder.last(QStringLiteral("PlaybackStatus")).toString(),
                     QStringLiteral("Stopped"));
        // The track is still loaded: the pause button stays on offer.
        QCOMPARE(property(*p, QStringLiteral("CanPause")).toBool(), true);
        // Nothing else moved: no new track, no metadata.
        QVERIFY(!p->recorder.last(QStringLiteral("Metadata")).isValid());
    }

    // PlaybackStatus is the model's status, published as it changes,
    // however it changed: by the desktop's own methods, by the window, and
    // when the progress tick finds the decoder stopped (the end of a track,
    // or a load that failed and stopped it while the buttons still showed it
    // playing).
    void statusFollowsTheModel_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("newTrack");
        QTest::newRow("the track ends by itself") << "end"
                                                  << "Stopped" << false;
        QTest::newRow("Pause") << "Pause"
                               << "Paused" << false;
        QTest::newRow("Stop") << "Stop"
                              << "Stopped" << false;
        QTest::newRow("the window's pause button") << "button 1"
                                                   << "Paused" << false;
        QTest::newRow("Next replays the only entry") << "Next"
                                                     << "Playing" << true;
        QTest::newRow("Next onto a file that fails") << "Next bad"
                                                     << "Stopped" << false;
        QTest::newRow("a failed open while playing") << "open bad"
                                                     << "Stopped" << false;
    }
    void statusFollowsTheModel()
    {
        QFETCH(QString, how);
        QFETCH(QString, status);
        QFETCH(bool, newTrack);
        auto p = start();
        QVERIFY(p);
        const PlayerModel &model = p->program->player().model();
        openTrack(*p, QStringLiteral("/m/a.mp3"));
        QTRY_COMPARE(p->recorder.last(QStringLiteral("PlaybackStatus")).toString(),
                     QStringLiteral("Playing"));
        const QString track =
            metadata(*p).value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path();
        p->recorder.changes.clear();
        p->decoder.refused.insert("/m/bad.mp3");
        if (how == QLatin1String("end")) {
            p->decoder.state = Vbmp3Stopped;
        } else if (how == QLatin1String("button 1")) {
            p->form->Command1[1]->click();
        } else if (how == QLatin1String("Next bad")) {
            p->lists.strQueue.write(2, QStringLiteral("/m/bad.mp3"));
            p->lists.setLngQueueCount(2);
            player(*p, QStringLiteral("Next"));
        } else if (how == QLatin1String("open bad")) {
            p->dialog.answers.push_back(QStringLiteral("/m/bad.mp3"));
            p->form->menu_open_Click();
        } else {
            player(*p, how);
        }
        // The running tick notices a stopped decoder.
        QTRY_COMPARE(PlayerState::statusName(model.status()), status);
        if (status != QLatin1String("Playing"))
            QTRY_COMPARE(p->recorder.last(QStringLiteral("PlaybackStatus")).toString(), status);
        else // published only when it changes: the new track alone
            QTRY_VERIFY(p->recorder.last(QStringLiteral("Metadata")).isValid());
        QVERIFY(p->recorder.last(QStringLiteral("PlaybackStatus")).toString() != "Playing");
        QCOMPARE(property(*p, QStringLiteral("PlaybackStatus")).toString(), status);
        const QString now =
            metadata(*p).value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path();
        QCOMPARE(now != track, newTrack);
    }

    void metadataFromTagsOrFileName()
    {
        auto p = start();
        QVERIFY(p);
        QCOMPARE(
            metadata(*p).value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path(),
            QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
        p->decoder.title = "Tōne";
        p->decoder.artist = "Someone";
        p->decoder.lengthSec = 61;
        p->decoder.album = "Álbum";
        p->decoder.trackNumber = 3;
        openTrack(*p, QStringLiteral("/m/with tags é.mp3"));
        QVariantMap m = metadata(*p);
        QCOMPARE(m.value(QStringLiteral("xesam:album")).toString(), QStringLiteral("Álbum"));
        QCOMPARE(m.value(QStringLiteral("xesam:trackNumber")).metaType(),
                 QMetaType::fromType<int>());
        QCOMPARE(m.value(QStringLiteral("xesam:trackNumber")).toInt(), 3);
        QCOMPARE(m.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Tōne"));
        QCOMPARE(m.value(QStringLiteral("xesam:artist")).toStringList(), QStringList{"Someone"});
        QCOMPARE(m.value(QStringLiteral("mpris:length")).toLongLong(), 61000000LL);
        QCOMPARE(m.value(QStringLiteral("xesam:url")).toString(),
                 QStringLiteral("file:///m/with%20tags%20%C3%A9.mp3"));
        const QString first =
            m.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path();

        // The same file again is a new track; without tags the file name.
        p->decoder.title.clear();
        p->decoder.artist.clear();
        p->decoder.album.clear();
        p->decoder.trackNumber = 0;
        openTrack(*p, QStringLiteral("/m/with tags é.mp3"));
        m = metadata(*p);
        QVERIFY(!m.contains(QStringLiteral("xesam:album")));
        QVERIFY(!m.contains(QStringLiteral("xesam:trackNumber")));
        QCOMPARE(m.value(QStringLiteral("xesam:title")).toString(),
                 QStringLiteral("with tags é.mp3"));
        QVERIFY(!m.contains(QStringLiteral("xesam:artist")));
        QVERIFY(m.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path() != first);
        QTRY_VERIFY(p->recorder.last(QStringLiteral("Metadata")).isValid());

        // A failed load keeps the loaded track's metadata (the caption stays).
        p->decoder.refused.insert("/m/broken.mp3");
        p->dialog.answers.push_back(QStringLiteral("/m/broken.mp3"));
        p->form->menu_open_Click();
        QCOMPARE(p->msgBox.texts.value(0), QStringLiteral("ファイルを開くのに失敗しました"));
        QCOMPARE(metadata(*p).value(QStringLiteral("xesam:title")).toString(),
                 QStringLiteral("with tags é.mp3"));
    }

    // Seek and SetPosition go through the seek bar; every seek, also the
    // seek bar's own, is announced with where it landed.
    void seeking_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<qlonglong>("argument");
        QTest::addColumn<QStringList>("decoderCalls");
        QTest::addColumn<QVariantList>("seeked");
        // Microseconds in a second: D-Bus positions are in microseconds, while the decoder's calls
        // and the seek bar count in whole seconds.
        const qlonglong s = 1000000;
        // The test puts the track at 10 s before each seek, so 30 s forward lands at 10 + 30 = 40.
        QTest::newRow("Seek forward")
            << "Seek" << 30 * s << QStringList{"seek 40"} << QVariantList{40 * s};
        // 10 s + 2.6 s = 12.6 s, which rounds to 13. Seeked names the 13 s that were reached and
        // not the 12.6 s asked for.
        QTest::newRow("Seek rounds to the second")
            << "Seek" << 2 * s + 600000 << QStringList{"seek 13"} << QVariantList{13 * s};
        QTest::newRow("Seek before the start holds at 0")
            << "Seek" << -500 * s << QStringList{"seek 0"} << QVariantList{0LL};
        // The scripted track is 125 s long, so 10 + 500 is held at 125.
        QTest::newRow("Seek past the end holds at the end")
            << "Seek" << 500 * s << QStringList{"seek 125"} << QVariantList{125 * s};
        // Adding the position to this offset does not fit into 64 bits. The seek has to end at the
        // track's end all the same and not wrap round to a negative time.
        QTest::newRow("Seek by the largest offset")
            << "Seek" << std::numeric_limits<qlonglong>::max() << QStringList{"seek 125"}
            << QVariantList{125 * s};
        QTest::newRow("Seek by the smallest offset")
            << "Seek" << std::numeric_limits<qlonglong>::min() << QStringList{"seek 0"}
            << QVariantList{0LL};
        QTest::newRow("SetPosition")
            << "SetPosition" << 100 * s << QStringList{"seek 100"} << QVariantList{100 * s};
        // Unlike Seek, SetPosition does not hold a value at the ends: 126 s lies behind the 125 s
        // of the track, so nothing is sought or announced.
        QTest::newRow("SetPosition past the end is ignored")
            << "SetPosition" << 126 * s << QStringList{} << QVariantList{};
        QTest::newRow("SetPosition before the start is ignored")
            << "SetPosition" << -1LL << QStringList{} << QVariantList{};
        QTest::newRow("SetPosition of another track is ignored")
            << "SetPosition other" << 5 * s << QStringList{} << QVariantList{};
        // Here the argument is a value of the seek bar, so it is in seconds and not in
        // microseconds.
        QTest::newRow("the seek bar's own seek")
            << "drag" << 77LL << QStringList{"seek 77"} << QVariantList{77 * s};
    }
    void seeking()
    {
        QFETCH(QString, how);
        QFETCH(qlonglong, argument);
        QFETCH(QStringList, decoderCalls);
        QFETCH(QVariantList, seeked);
        auto p = start();
        QVERIFY(p);
        openTrack(*p, QStringLiteral("/m/a.mp3"));
        // The position starts in the decoder, and the tick carries it to the seek bar. Position
        // then reads 10 s as 10000000.
        p->decoder.position = 10;
        p->form->Timer1_Timer(); // the seek bar at 10 s
        QCOMPARE(property(*p, QStringLiteral("Position")).toLongLong(), 10000000LL);
        p->decoder.calls.clear();
        const QDBusObjectPath id =
            metadata(*p).value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>();
        if (how == QLatin1String("Seek")) {
            player(*p, how, {argument});
        } else if (how.startsWith(QLatin1String("SetPosition"))) {
            // An id that differs from the current track's marks a request made for a track that is
            // no longer loaded.
            const QDBusObjectPath track = how.endsWith(QLatin1String("other"))
                                              ? QDBusObjectPath(QStringLiteral("/vexa/track/0"))
                                              : id;
            // The path is packed with fromValue so that it travels as an object path, the type
            // SetPosition declares; a plain string would not match the method.
            player(*p, QStringLiteral("SetPosition"), {QVariant::fromValue(track), argument});
        } else {
            // Press, move and release in the order of a real drag. The whole drag has to give one
            // decoder seek, to where the bar was let go.
            p->form->Slider1_MouseDown();
            p->form->Slider1->setValue(int(argument));
            p->form->Slider1_MouseUp();
        }
        QStringList calls = p->decoder.calls;
        calls.removeAll(QStringLiteral("getState"));
        QCOMPARE(calls, decoderCalls);
        QTRY_COMPARE(p->recorder.seeks, seeked);
    }

    // Position is the place heard, in microseconds, as the decoder gives
    // it between the ticks' whole seconds; while stopped the seek bar's
    // place. A relative Seek counts from it. PropertiesChanged never
    // carries it.
    void positionIsThePlaceHeard()
    {
        auto p = start();
        QVERIFY(p);
        openTrack(*p, QStringLiteral("/m/a.mp3"));
        p->decoder.position = 10;
        p->decoder.fineUs = 10'370'000;
        p->form->Timer1_Timer();
        QCOMPARE(property(*p, QStringLiteral("Position")).toLongLong(), 10'370'000LL);
        p->decoder.fineUs = 10'740'000; // no tick in between
        QCOMPARE(property(*p, QStringLiteral("Position")).toLongLong(), 10'740'000LL);

        p->decoder.calls.clear();
        player(*p, QStringLiteral("Seek"), {qlonglong(2'000'000)});
        QCOMPARE(p->decoder.calls.filter(QStringLiteral("seek")), QStringList{"seek 13"});
        QTRY_COMPARE(p->recorder.seeks, QVariantList{13'000'000LL});

        p->form->Command1_Click(1); // pause
        p->decoder.fineUs = 13'250'000;
        QCOMPARE(property(*p, QStringLiteral("Position")).toLongLong(), 13'250'000LL);

        p->form->Command1_Click(2); // stop
        QCOMPARE(property(*p, QStringLiteral("Position")).toLongLong(), 0LL);
        p->form->Slider1_MouseDown();
        p->form->Slider1->setValue(20);
        p->form->Slider1_MouseUp();
        QCOMPARE(property(*p, QStringLiteral("Position")).toLongLong(), 20'000'000LL);
        QTest::qWait(50);
        for (const QVariantMap &change : p->recorder.changes)
            QVERIFY2(!change.contains(QStringLiteral("Position")), "Position in PropertiesChanged");
        QVERIFY(!p->recorder.changes.isEmpty());
    }

    // xesam:url names the very file that plays: its bytes after file://,
    // percent-encoded, whatever the name; decoded, it gives the bytes the
    // decoder opened.
    void urlOfEveryName_data()
    {
        // The name is held as bytes, since a QString could not hold names that are not valid UTF-8
        // without some mapping.
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("url");
        QTest::newRow("UTF-8") << QByteArray("/m/日本 é.mp3")
                               << "file:///m/%E6%97%A5%E6%9C%AC%20%C3%A9.mp3";
        QTest::newRow("not UTF-8") << QByteArray("/m/line-\xff.mp3") << "file:///m/line-%FF.mp3";
        // The x after \x80 is no hex digit and so ends the escape. A letter from a to f in its
        // place would become part of the number.
        QTest::newRow("a lone continuation byte")
            << QByteArray("/m/\x80x.mp3") << "file:///m/%80x.mp3";
        QTest::newRow("two slashes first stay a path")
            << QByteArray("//music/one.mp3") << "file:////music/one.mp3";
        // # would start the fragment, ? the query and % an escape, so they go out as %23, %3F and
        // %25.
        QTest::newRow("characters a URL gives a meaning")
            << QByteArray("/m/a#b?c%d.mp3") << "file:///m/a%23b%3Fc%25d.mp3";
    }
    void urlOfEveryName()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, url);
        auto p = start();
        QVERIFY(p);
        openTrack(*p, fromFileSystemName(name));
        // Checks the way in first: the name goes to a QString and back, and the decoder has to get
        // the same bytes.
        QCOMPARE(p->decoder.lastOpened, name);
        const QString sent = metadata(*p).value(QStringLiteral("xesam:url")).toString();
        QCOMPARE(sent, url);
        // Strict mode takes the text as it stands, where the default mode would quietly mend bad
        // escapes and hide them.
        const QUrl parsed(sent, QUrl::StrictMode);
        QVERIFY(parsed.isValid());
        QVERIFY(parsed.host().isEmpty());
        // The path is taken in its encoded form and decoded to bytes here. QUrl's own decoding
        // gives text, in which a byte such as FF would be lost.
        QCOMPARE(QByteArray::fromPercentEncoding(parsed.path(QUrl::FullyEncoded).toLatin1()), name);
    }

    // CanPause while a track is loaded, whatever its state.
    void canPause_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("canPause");
        QTest::newRow("no track") << "none" << false;
        QTest::newRow("playing") << "playing" << true;
        QTest::newRow("paused") << "paused" << true;
        QTest::newRow("stopped") << "stopped" << true;
        QTest::newRow("after a failed open") << "failed" << true;
    }
    void canPause()
    {
        QFETCH(QString, state);
        QFETCH(bool, canPause);
        auto p = start();
        QVERIFY(p);
        if (state != QLatin1String("none"))
            openTrack(*p, QStringLiteral("/m/a.mp3"));
        if (state == QLatin1String("paused"))
            p->form->Command1_Click(1);
        if (state == QLatin1String("stopped"))
            p->form->Command1_Click(2);
        if (state == QLatin1String("failed")) {
            p->decoder.refused.insert("/m/bad.mp3");
            // The first file was opened above, as the state is not "none". The refused one leaves
            // it loaded, which is why pausing stays possible.
            openTrack(*p, QStringLiteral("/m/bad.mp3"));
        }
        QCOMPARE(property(*p, QStringLiteral("CanPause")).toBool(), canPause);
    }

    // Properties.Set takes a value only in the property's own type; anything
    // else is InvalidArgs, and nothing is printed. Rate takes any double and
    // stays 1.0.
    void settingProperties_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("error"); // empty: accepted
        const QString invalid = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
        QTest::newRow("Volume as a double") << "Volume" << QVariant(0.25) << "";
        QTest::newRow("Volume as a string")
            << "Volume" << QVariant(QStringLiteral("loud")) << invalid;
        QTest::newRow("Volume as a number in a string")
            << "Volume" << QVariant(QStringLiteral("0.5")) << invalid;
        QTest::newRow("Volume as an array of strings")
            << "Volume" << QVariant(QStringList{"1"}) << invalid;
        QTest::newRow("Volume as an array of doubles")
            << "Volume" << QVariant::fromValue(QList<double>{0.5}) << invalid;
        QTest::newRow("Volume as an integer") << "Volume" << QVariant(1) << invalid;
        QTest::newRow("Volume as a boolean") << "Volume" << QVariant(true) << invalid;
        QTest::newRow("Rate 1.0") << "Rate" << QVariant(1.0) << "";
        QTest::newRow("Rate 2.0 is ignored") << "Rate" << QVariant(2.0) << "";
        QTest::newRow("Rate 0.0 is ignored") << "Rate" << QVariant(0.0) << "";
        QTest::newRow("Rate as a string") << "Rate" << QVariant(QStringLiteral("1")) << invalid;
        QTest::newRow("a read-only property")
            << "CanPause" << QVariant(true) << "org.freedesktop.DBus.Error.PropertyReadOnly";
        QTest::newRow("no such property")
            << "Loudness" << QVariant(0.5) << "org.freedesktop.DBus.Error.UnknownProperty";
    }
    void settingProperties()
    {
        QFETCH(QString, name);
        QFETCH(QVariant, value);
        QFETCH(QString, error);
        auto p = start();
        QVERIFY(p);
        openTrack(*p, QStringLiteral("/m/a.mp3"));
        QTRY_COMPARE(p->recorder.last(QStringLiteral("PlaybackStatus")).toString(),
                     QStringLiteral("Playing"));
        static QStringList printed;
        printed.clear();
        const QtMessageHandler before = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &text) { printed << text; });
        const QDBusMessage reply = setProperty(*p, name, value);
        qInstallMessageHandler(before);
        QCOMPARE(printed, QStringList());
        QCOMPARE(reply.type(),
                 error.isEmpty() ? QDBusMessage::ReplyMessage : QDBusMessage::ErrorMessage);
        QCOMPARE(reply.errorName(), error);
        const bool volumeSet = name == QLatin1String("Volume") && error.isEmpty();
        QCOMPARE(p->form->Slider2->value(), volumeSet ? 25 : 50);
        QCOMPARE(property(*p, QStringLiteral("Rate")).toDouble(), 1.0);
        QCOMPARE(property(*p, QStringLiteral("PlaybackStatus")).toString(),
                 QStringLiteral("Playing"));
    }

    // The rest of the properties interface answers as QtDBus's own does,
    // and the object lists it once.
    void propertiesInterface()
    {
        auto p = start();
        QVERIFY(p);
        const QString props = QStringLiteral("org.freedesktop.DBus.Properties");
        QDBusMessage r = call(*p, props, QStringLiteral("GetAll"), {kPlayer});
        QVariantMap all = qdbus_cast<QVariantMap>(r.arguments().value(0).value<QDBusArgument>());
        QCOMPARE(all.value(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));
        QCOMPARE(all.value(QStringLiteral("Volume")).metaType(), QMetaType::fromType<double>());
        QCOMPARE(all.value(QStringLiteral("Volume")).toDouble(), 0.5);
        QCOMPARE(all.value(QStringLiteral("MaximumRate")).toDouble(), 1.0);
        r = call(*p, props, QStringLiteral("GetAll"), {QStringLiteral("org.mpris.MediaPlayer2")});
        all = qdbus_cast<QVariantMap>(r.arguments().value(0).value<QDBusArgument>());
        QCOMPARE(all.value(QStringLiteral("Identity")).toString(), QStringLiteral("Vexa"));
        QCOMPARE(
            property(*p, QStringLiteral("DesktopEntry"), QStringLiteral("org.mpris.MediaPlayer2"))
                .toString(),
            QStringLiteral("vexa"));
        r = call(*p, props, QStringLiteral("Get"),
                 {QStringLiteral("org.example.None"), QStringLiteral("X")});
        QCOMPARE(r.errorName(), QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"));
        r = call(*p, props, QStringLiteral("Get"), {kPlayer, QStringLiteral("X")});
        QCOMPARE(r.errorName(), QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"));
        r = call(*p, QStringLiteral("org.freedesktop.DBus.Introspectable"),
                 QStringLiteral("Introspect"));
        const QString xml = r.arguments().value(0).toString();
        QCOMPARE(xml.count(QStringLiteral("<interface name=\"org.freedesktop.DBus.Properties\"")),
                 1);
        QVERIFY(xml.contains(
            QStringLiteral("<property name=\"Rate\" type=\"d\" access=\"readwrite\"")));
    }

    void volume_data()
    {
        // A slider value of 50 in a row means that the call changed nothing, since that is where
        // the slider starts.
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("slider");
        QTest::newRow("0.37") << QVariant(0.37) << 37;
        QTest::newRow("silent") << QVariant(0.0) << 0;
        QTest::newRow("above 1 holds at 100") << QVariant(5.0) << 100;
        QTest::newRow("below 0 holds at 0") << QVariant(-1.0) << 0;
        // Comparisons with NaN are false, so holding a value between 0 and 1 does not by itself
        // catch it. It has to leave the slider alone.
        QTest::newRow("not a number changes nothing") << QVariant(std::nan("")) << 50;
        QTest::newRow("a string that is no number is refused")
            << QVariant(QStringLiteral("loud")) << 50;
        QTest::newRow("a list is refused") << QVariant(QStringList{"1"}) << 50;
    }
    void volume()
    {
        QFETCH(QVariant, value);
        QFETCH(int, slider);
        auto p = start();
        QVERIFY(p);
        QCOMPARE(p->form->Slider2->value(), 50);
        setProperty(*p, QStringLiteral("Volume"), value);
        QTest::qWait(20);
        QCOMPARE(p->form->Slider2->value(), slider);
        // The window's own volume handler sent it on, once.
        const QStringList sent = p->decoder.calls.filter(QStringLiteral("setVolume"));
        // arg() replaces both places, so 0.37 gives "setVolume 37 37". A second such call, or one
        // for a refused value, would make the lists differ.
        QCOMPARE(sent, slider == 50 ? QStringList()
                                    : QStringList{QStringLiteral("setVolume %1 %1").arg(slider)});
        QCOMPARE(property(*p, QStringLiteral("Volume")).toDouble(), slider / 100.0);
        // A change is announced only if there was one, so the rows that stay at 50 have no signal
        // to wait for.
        if (slider != 50)
            QTRY_COMPARE(p->recorder.last(QStringLiteral("Volume")).toDouble(), slider / 100.0);
    }

    void openUri_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QByteArray>("opened"); // empty: refused
        QTest::newRow("a local file") << "file:///m/b.mp3" << QByteArray("/m/b.mp3");
        QTest::newRow("localhost") << "file://localhost/m/b.mp3" << QByteArray("/m/b.mp3");
        QTest::newRow("bytes that are not UTF-8 reach the decoder as they are")
            << "file:///m/%FF%FE.mp3" << QByteArray("/m/\xff\xfe.mp3");
        QTest::newRow("another host") << "file://elsewhere/m/b.mp3" << QByteArray();
        // A relative name would be found in the player's own working folder.
        QTest::newRow("a relative name") << "file:rel.mp3" << QByteArray();
        QTest::newRow("a relative name with folders") << "file:m/b.mp3" << QByteArray();
        QTest::newRow("http") << "http://example.org/b.mp3" << QByteArray();
        QTest::newRow("no scheme") << "/m/b.mp3" << QByteArray();
        QTest::newRow("a NUL inside") << "file:///m/b%00.mp3" << QByteArray();
        QTest::newRow("empty") << "" << QByteArray();
    }
    void openUri()
    {
        QFETCH(QString, uri);
        QFETCH(QByteArray, opened);
        auto p = start();
        QVERIFY(p);
        const QDBusMessage reply = player(*p, QStringLiteral("OpenUri"), {uri});
        QCOMPARE(reply.type(),
                 opened.isEmpty() ? QDBusMessage::ErrorMessage : QDBusMessage::ReplyMessage);
        if (opened.isEmpty()) {
            QVERIFY(p->decoder.calls.filter(QStringLiteral("open")).isEmpty());
            QCOMPARE(p->lists.lngQueueIndex, 0);
        } else {
            QCOMPARE(p->decoder.lastOpened, opened);
            QCOMPARE(p->lists.lngQueueCount(), 1);
            QVERIFY(p->decoder.calls.contains(QStringLiteral("play")));
        }
        // Wrong argument types never reach the player.
        QCOMPARE(player(*p, QStringLiteral("OpenUri"), {42}).type(), QDBusMessage::ErrorMessage);
        QCOMPARE(player(*p, QStringLiteral("Seek"), {QStringLiteral("10")}).type(),
                 QDBusMessage::ErrorMessage);
    }

    // While a modal window is open the main window takes no input: the
    // transport keys, which act on what the window shows, do nothing; files
    // handed over are kept and open once the window has closed.
    void behindAModalWindow()
    {
        auto p = start();
        QVERIFY(p);
        openTrack(*p, QStringLiteral("/m/a.mp3"));
        auto modal = std::make_unique<QDialog>(p->form);
        modal->setModal(true);
        modal->show();
        QTRY_VERIFY(QApplication::activeModalWidget() == modal.get());
        player(*p, QStringLiteral("Pause"));
        player(*p, QStringLiteral("OpenUri"), {QStringLiteral("file:///m/b.mp3")});
        // Qt lets no drag reach the blocked main window: the modal window
        // takes the drop, which waits in turn.
        QMimeData dropped;
        dropped.setUrls({QUrl::fromLocalFile(QStringLiteral("/m/c.mp3"))});
        QVERIFY(modal->acceptDrops());
        QVERIFY(dropOn(*p, dropped, modal.get()));
        QTest::qWait(20);
        QVERIFY(p->decoder.calls.filter(QRegularExpression("pause|open")).isEmpty());
        modal->close();
        QTRY_COMPARE(p->decoder.lastOpened, QByteArray("/m/c.mp3"));
        QVERIFY(p->decoder.calls.contains(QStringLiteral("open /m/b.mp3")));
        QCOMPARE(p->decoder.calls.filter(QStringLiteral("open ")),
                 (QStringList{"open /m/b.mp3", "open /m/c.mp3"}));
        QVERIFY(!p->decoder.calls.contains(QStringLiteral("pause")));
        QCOMPARE(p->lists.strCurrentFile, QStringLiteral("/m/c.mp3"));
        player(*p, QStringLiteral("Pause"));
        QVERIFY(p->decoder.calls.contains(QStringLiteral("pause")));
    }

    // A file the decoder refuses, from OpenUri and from a second start's
    // hand-over, gets the open-file command's message; the queue stays.
    void refusedFileGetsTheMenusMessage_data()
    {
        QTest::addColumn<bool>("handOver");
        QTest::newRow("OpenUri") << false;
        QTest::newRow("hand-over") << true;
    }
    void refusedFileGetsTheMenusMessage()
    {
        QFETCH(bool, handOver);
        auto p = start();
        QVERIFY(p);
        openTrack(*p, QStringLiteral("/m/a.mp3"));
        p->decoder.refused.insert("/m/bad.mp3");
        // A second start passes names as byte arrays, because a D-Bus string has to be valid UTF-8
        // and a file name need not be.
        if (handOver)
            call(*p, QStringLiteral("org.vexa.Instance"), QStringLiteral("Open"),
                 {QVariant::fromValue(QList<QByteArray>{"/m/bad.mp3"})});
        else
            player(*p, QStringLiteral("OpenUri"), {QStringLiteral("file:///m/bad.mp3")});
        // The whole list is compared, so the message has to come exactly once.
        QTRY_COMPARE(p->msgBox.texts, QStringList{tracklisttexts::kOpenFailed});
        QCOMPARE(p->lists.lngQueueCount(), 1);
        QCOMPARE(p->lists.strQueue.read(1), QStringLiteral("/m/a.mp3"));
    }

    void quitIsTheQuitCommand()
    {
        auto p = start();
        QVERIFY(p);
        call(*p, QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("Quit"));
        // The scripted window counts its ends and the process goes on, which lets the test call
        // the player after it has quit.
        QCOMPARE(p->ends, 1);
        QVERIFY(p->decoder.calls.contains(QStringLiteral("free")));
        // After shutdown nothing reaches the decoder again.
        p->decoder.calls.clear();
        player(*p, QStringLiteral("Play"));
        player(*p, QStringLiteral("OpenUri"), {QStringLiteral("file:///m/b.mp3")});
        // The log has to be entirely empty, getState included, so the progress tick must be quiet
        // after quitting as well.
        QVERIFY(p->decoder.calls.isEmpty());
    }

    // Dropped files do what the same command line would; anything that is
    // not a local file is refused as a whole.
    void droppedFiles_data()
    {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QStringList>("queue");
        QTest::newRow("one file") << QList<QUrl>{QUrl::fromLocalFile("/m/a.mp3")} << true
                                  << QStringList{"/m/a.mp3"};
        QTest::newRow("several files in order")
            << QList<QUrl>{QUrl::fromLocalFile("/m/c.mp3"), QUrl::fromLocalFile("/m/a.mp3")} << true
            << QStringList{"/m/c.mp3", "/m/a.mp3"};
        QTest::newRow("a web link")
            << QList<QUrl>{QUrl("https://example.org/a.mp3")} << false << QStringList{};
        // The local file comes first and would be playable, yet it is not queued: the URLs are
        // taken all together or not at all.
        QTest::newRow("a file and a web link")
            << QList<QUrl>{QUrl::fromLocalFile("/m/a.mp3"), QUrl("https://example.org/b.mp3")}
            << false << QStringList{};
    }
    void droppedFiles()
    {
        QFETCH(QList<QUrl>, urls);
        QFETCH(bool, accepted);
        QFETCH(QStringList, queue);
        auto p = start();
        QVERIFY(p);
        // The events below are sent straight to the window, past the check that the window system
        // makes. So the flag that lets real drops in is tested by itself.
        QVERIFY(p->form->acceptDrops());
        QMimeData data;
        data.setUrls(urls);
        QCOMPARE(dropOn(*p, data), accepted);
        QStringList inQueue;
        // Queue entries run from 1 up to and including the count.
        for (int32_t k = 1; k <= p->lists.lngQueueCount(); ++k)
            inQueue << p->lists.strQueue.read(k);
        QCOMPARE(inQueue, queue);
        QCOMPARE(p->decoder.calls.contains(QStringLiteral("play")), accepted);
    }

    // A folder and a playlist among several paths give their tracks in
    // place, and the playlist fills the playlist; a playlist alone is opened into both lists and
    // its first entry plays.
    void playlistsAndFolders()
    {
        auto p = start();
        QVERIFY(p);
        QTemporaryDir dir;
        const QString root = dir.path();
        QDir().mkpath(root + "/F/sub");
        // The files are empty, as the scripted decoder does not need their contents. b.mp3 is made
        // before A.mp3, so the sorted order expected below cannot come from the order of creation.
        for (const char *name : {"/F/b.mp3", "/F/A.mp3", "/F/sub/c.mp3", "/one.mp3"}) {
            QFile f(root + QLatin1String(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QFile list(root + "/list.m3u");
        QVERIFY(list.open(QIODevice::WriteOnly));
        // The lines end in CR LF and a blank one follows. Two entries are expected, so neither the
        // CR nor the blank line may end up in a name.
        list.write(QString(root + "/x.mp3\r\n" + root + "/y.mp3\r\n\r\n").toUtf8());
        // Closing writes out what QFile still buffers; the player reads the file by its path.
        list.close();

        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(root + "/one.mp3"), QUrl::fromLocalFile(root + "/F"),
                      QUrl::fromLocalFile(root + "/list.m3u")});
        QVERIFY(dropOn(*p, data));
        QStringList inQueue;
        for (int32_t k = 1; k <= p->lists.lngQueueCount(); ++k)
            inQueue << p->lists.strQueue.read(k).mid(root.size());
        // The three dropped items stay in their order: the single file, then the folder's A.mp3,
        // b.mp3 and sub/c.mp3, then the two entries of the playlist. The temporary directory was
        // cut off above.
        QCOMPARE(inQueue, (QStringList{"/one.mp3", "/F/A.mp3", "/F/b.mp3", "/F/sub/c.mp3", "/x.mp3",
                                       "/y.mp3"}));
        // The playlist among them fills the playlist too, as it does alone.
        QCOMPARE(p->lists.lngPlaylistCount(), 2);
        QCOMPARE(p->lists.strPlaylist.read(1), root + "/x.mp3");
        QCOMPARE(p->lists.strPlaylistPath, root + "/list.m3u");

        // The first drop has filled these with the same values, so they are emptied to make sure
        // that what is read below comes from the second one.
        p->lists.strPlaylist.clear();
        p->lists.strPlaylistPath.clear();
        data.setUrls({QUrl::fromLocalFile(root + "/list.m3u")});
        p->decoder.calls.clear();
        QVERIFY(dropOn(*p, data));
        QCOMPARE(p->lists.lngPlaylistCount(), 2);
        QCOMPARE(p->lists.strPlaylistPath, root + "/list.m3u");
        QCOMPARE(p->lists.lngQueueIndex, 1);
        // The track that plays is the playlist's first entry and not the playlist file itself.
        QCOMPARE(p->lists.strCurrentFile, root + "/x.mp3");
        QVERIFY(p->decoder.calls.contains(QStringLiteral("play")));
    }

    // A second start hands its paths to the player that holds the name.
    // The hand-over: OpenAndActivate (what a second start calls, with its
    // activation token) and Open (a second start of an earlier version)
    // open the absolute names they carry, in order; a relative name means
    // another folder in each process and is left out.
    void handOverMethods_data()
    {
        QTest::addColumn<QString>("method");
        QTest::newRow("OpenAndActivate") << "OpenAndActivate";
        QTest::newRow("Open") << "Open";
    }
    void handOverMethods()
    {
        QFETCH(QString, method);
        auto p = start();
        QVERIFY(p);
        QVariantList args{
            QVariant::fromValue(QList<QByteArray>{"rel.mp3", "/m/x.mp3", "/m/y.mp3"})};
        if (method == QLatin1String("OpenAndActivate"))
            args << QStringLiteral("token-from-the-launcher");
        const QDBusMessage reply = call(*p, QStringLiteral("org.vexa.Instance"), method, args);
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QTRY_COMPARE(p->lists.lngQueueCount(), 2);
        QCOMPARE(p->lists.strQueue.read(1), QStringLiteral("/m/x.mp3"));
        QCOMPARE(p->lists.strQueue.read(2), QStringLiteral("/m/y.mp3"));
        QCOMPARE(p->decoder.lastOpened, QByteArray("/m/x.mp3"));
        // Not meant for anyone else: the environment is as it was.
        QVERIFY(qEnvironmentVariableIsEmpty("XDG_ACTIVATION_TOKEN"));
    }

    // A second start hands its paths to the player that holds the name.
    void secondStartHandsOver()
    {
        auto p = start();
        QVERIFY(p);
        Player second;
        // A bus name belongs to a connection, so the second start needs one of its own to meet a
        // name that is already taken.
        second.bus = QDBusConnection::connectToBus(m_bus.address, QStringLiteral("second"));
        // Declared after second and so destroyed before it, which keeps the session from outliving
        // the window's program that it is wired to.
        DesktopSession session(second.program->desktopWiring(), second.bus,
                               [] { return QDBusConnection(QStringLiteral("none")); });
        // Both players share this thread, so the running one cannot answer
        // while the second start waits: this is the player that does not
        // answer within a second, and the second start runs on its own.
        QElapsedTimer t;
        t.start();
        QCOMPARE(session.start({QStringLiteral("/m/z.mp3")}), DesktopSession::Start::Run);
        QVERIFY(!session.ownsName());
        // Shows that the start did wait for the answer. The 50 ms leave room for the coarseness of
        // timers.
        QVERIFY(t.elapsed() >= DesktopSession::kHandOverTimeoutMs - 50);
        // Once its event loop runs, the first one still gets the paths.
        QTRY_COMPARE(p->decoder.lastOpened, QByteArray("/m/z.mp3"));
    }

    // The inhibitor asks the portal for "suspend" only while playing and
    // lets go on pause, stop and destruction, also when the answer comes
    // after the player already paused again.
    void sleepInhibitor()
    {
        QDBusConnection portalBus = QDBusConnection::connectToBus(m_bus.address, "portal");
        StandInPortal portal(portalBus);
        QVERIFY(portal.serve());
        QDBusConnection bus = QDBusConnection::connectToBus(m_bus.address, "inhibitor");
        auto inhibitor =
            std::make_unique<SleepInhibitor>(bus, [] { return QDBusConnection("none"); });
        // In the portal's Inhibit call 4 is the flag for suspend alone; logout, switching users
        // and the idle state have flags of their own.
        const QString inhibit = QStringLiteral("inhibit flags=4 reason=Playing music");
        inhibitor->setPlaying(true);
        QTRY_COMPARE(portal.log, QStringList{inhibit});
        // The portal logs the request as it comes; the inhibitor holds it once
        // the answer is back.
        QTRY_VERIFY(inhibitor->isHeld());
        inhibitor->setPlaying(true); // no second request
        inhibitor->setPlaying(false);
        // Two entries, the request and its closing: the repeated setPlaying(true) has added none.
        QTRY_COMPARE(portal.log.size(), 2);
        QVERIFY(portal.log[1].startsWith(
            QLatin1String("close /org/freedesktop/portal/desktop/request/")));
        QVERIFY(!inhibitor->isHeld());

        // Play and pause before the answer arrives: the late answer is let go.
        inhibitor->setPlaying(true);
        // The event loop does not run between these two calls, so the portal's answer cannot have
        // come in yet. The request is still sent, and then closed once its answer is there: the
        // log grows from 2 to 4.
        inhibitor->setPlaying(false);
        QTRY_COMPARE(portal.log.size(), 4);
        QVERIFY(portal.log[3].startsWith(QLatin1String("close ")));

        inhibitor->setPlaying(true);
        QTRY_COMPARE(portal.log.size(), 5);
        // Destroying the inhibitor while it plays has to close the request too, which is the sixth
        // entry.
        inhibitor.reset(); // quit
        QTRY_COMPARE(portal.log.size(), 6);
        QVERIFY(portal.log[5].startsWith(QLatin1String("close ")));
        // QtDBus keeps the named connection open after this function returns, and with it the
        // portal's name, so the name is given back by hand.
        portalBus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
};

int main(int argc, char **argv)
{
    // Declared first and so destroyed last: the daemon is there for as long as the application and
    // the test object are.
    const PrivateBus bus;
    QApplication app(argc, argv);
    MprisTest test(bus);
    // The result is the number of failed tests, so the exit status is 0 when all have passed.
    return QTest::qExec(&test, argc, argv);
}
#include "mpris_test.moc"

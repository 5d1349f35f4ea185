// Music copied from Japanese Windows machines, as the desktop sees it over a
// private session bus: MP3 files whose tags (ID3v1, ID3v2 frames marked
// ISO-8859-1) and file names are code page 932, read by the real engine
// (libmpg123) into the real main window and its MPRIS player.
#include "app/program.h"
#include "common/nulloutputbase.h"
#include "common/privatebus.h"
#include "desktop/desktopsession.h"
#include "engine/mp3engine.h"
#include "lists/tracklist.h"
#include "platform/fsname.h"
#include "ui/form1.h"
#include "ui/scriptedwindow.h"

#include <fcntl.h>
#include <memory>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

namespace {

const QString kService = QLatin1String(DesktopSession::kServiceName);
const QString kPath = QLatin1String(DesktopSession::kObjectPath);

QString fixture(const char *name)
{
    return QStringLiteral(VEXA_FIXTURES_DIR "/") + QLatin1String(name);
}

// 日本語.mp3 in code page 932.
const QByteArray kCp932Name("\x93\xfa\x96\x7b\x8c\xea.mp3");

} // namespace

class MprisJapaneseTest : public QObject
{
    Q_OBJECT
public:
    explicit MprisJapaneseTest(const PrivateBus &bus) : m_bus(bus) {}

private:
    const PrivateBus &m_bus;
    int m_round = 0;

    // The program on the real engine (its sound taken and dropped), on the
    // bus as the player.
    struct Player
    {
        Mp3Engine engine{[] { return std::make_unique<NullOutputBase>(); }};
        ScriptedWindow window{ScriptedWindow::Later{}};
        std::unique_ptr<DesktopSession> session;
        QDBusConnection bus{QString()};
        QDBusConnection client{QString()};
        ~Player()
        {
            session.reset();
            window.program.reset();
        }
    };

    std::unique_ptr<Player> start()
    {
        auto p = std::make_unique<Player>();
        p->window.build(p->engine);
        const QString name = QStringLiteral("japanese%1").arg(++m_round);
        p->bus = QDBusConnection::connectToBus(m_bus.address, name + QStringLiteral("-player"));
        p->client = QDBusConnection::connectToBus(m_bus.address, name + QStringLiteral("-client"));
        p->session =
            std::make_unique<DesktopSession>(p->window.program->desktopWiring(), p->bus, [] {
                return QDBusConnection(QStringLiteral("none"));
            });
        if (p->session->start({}) != DesktopSession::Start::Run || !p->session->ownsName())
            return nullptr;
        p->window.form->Form_Load();
        return p;
    }

    // Opens a file through the window's own open-file command.
    static void open(Player &p, const QString &path)
    {
        p.window.dialog.answers.push_back(path);
        p.window.form->menu_open_Click();
        QTest::qWait(20);
    }

    static QVariantMap metadata(Player &p)
    {
        QDBusMessage m = QDBusMessage::createMethodCall(
            kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"));
        m.setArguments(
            {QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("Metadata")});
        QDBusPendingCallWatcher watcher(p.client.asyncCall(m));
        if (!QTest::qWaitFor([&] { return watcher.isFinished(); }, 5000))
            return {};
        const QDBusMessage r = watcher.reply();
        if (r.arguments().isEmpty())
            return {};
        return qdbus_cast<QVariantMap>(
            r.arguments().first().value<QDBusVariant>().variant().value<QDBusArgument>());
    }

private slots:
    void initTestCase()
    {
        if (m_bus.address.isEmpty())
            QSKIP("no dbus-daemon");
    }

    void codePage932TagsReachTheDesktopAsJapanese()
    {
        const struct
        {
            const char *file;
            QString album;
        } cases[] = {
            // ID3v2.3, title and artist marked ISO-8859-1; the album UTF-16,
            // which says what it is and is read so.
            {"cp932_id3v2.mp3", QStringLiteral("\u0093ú\u0096{\u008Cê")},
            // ID3v1; the album Latin-1.
            {"cp932_id3v1.mp3", QStringLiteral("Mädchen")},
        };
        auto p = start();
        QVERIFY(p);
        for (const auto &c : cases) {
            open(*p, fixture(c.file));
            QVERIFY2(p->window.msgBox.texts.isEmpty(), c.file);
            const QVariantMap m = metadata(*p);
            QCOMPARE(m.value(QStringLiteral("xesam:title")).toString(),
                     QStringLiteral("日本語のタイトル"));
            QCOMPARE(m.value(QStringLiteral("xesam:artist")).toStringList(),
                     QStringList{QStringLiteral("宇多田ヒカル")});
            QCOMPARE(m.value(QStringLiteral("xesam:album")).toString(), c.album);
        }
    }

    void aCodePage932FileNameShowsDecodedAndKeepsItsBytes()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray bytes = QFile::encodeName(dir.path()) + '/' + kCp932Name;
        {
            // A file without tags, under the name as its bytes.
            QFile from(fixture("vbr.mp3"));
            QVERIFY(from.open(QIODevice::ReadOnly));
            const QByteArray sound = from.readAll();
            const int fd = ::open(bytes.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            QVERIFY(fd >= 0);
            QCOMPARE(::write(fd, sound.constData(), size_t(sound.size())), ssize_t(sound.size()));
            ::close(fd);
        }
        auto p = start();
        QVERIFY(p);
        const QString path = fromFileSystemName(bytes);
        open(*p, path);
        QVERIFY(p->window.msgBox.texts.isEmpty());

        const QVariantMap m = metadata(*p);
        QCOMPARE(m.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("日本語.mp3"));
        // The address names the file by its own bytes.
        const QString url = m.value(QStringLiteral("xesam:url")).toString();
        QVERIFY2(url.endsWith(QLatin1String("/%93%FA%96%7B%8C%EA.mp3")), qPrintable(url));
        QCOMPARE(QByteArray::fromPercentEncoding(url.toLatin1()), "file://" + bytes);
        // The caption shows the name decoded; the queue keeps the bytes.
        QCOMPARE(p->window.form->windowTitle(), dir.path() + QStringLiteral("/日本語.mp3"));
        QCOMPARE(toFileSystemName(p->window.lists.strQueue.read(1)), bytes);
        QCOMPARE(toFileSystemName(p->window.lists.strCurrentFile), bytes);
    }
};

int main(int argc, char **argv)
{
    const PrivateBus bus;
    QApplication app(argc, argv);
    MprisJapaneseTest test(bus);
    return QTest::qExec(&test, argc, argv);
}
#include "mpris_japanese_test.moc"

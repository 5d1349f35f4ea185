// Nothing but the playlists the user saves is written: two runs of the
// program's real file dialogs and folder chooser (open a file, open a folder,
// save a playlist, open it) under a private HOME and XDG folders leave those
// folders as they were, and the second run's dialogs start exactly as the
// first run's did. Each run is a fresh process: this program started again.
#include "common/childprocess.h"
#include "common/scripteddecoder.h"
#include "common/scripteddialogs.h"
#include "lists/tracklist.h"
#include "platform/folderlisting.h"
#include "platform/helpviewer.h"
#include "platform/qtcommondialog.h"
#include "platform/qtfolderbrowser.h"
#include "platform/qtmsgbox.h"
#include "ui/form1.h"
#include "ui/realdialogswindow.h"
#include "ui/windows_fixtures.h"

#include <chrono>
#include <cstdio>
#include <QDialogButtonBox>
#include <QDirIterator>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QUrl>

namespace {

// Set in the copies of this program that run the dialogs: the folder that
// holds home/, config/ and elsewhere/, then the run's number.
const char *const kRunEnv = "VEXA_TEST_DIALOG_RUN";

// Everything a file dialog could have carried over from an earlier one.
QString describe(QFileDialog *d)
{
    QStringList parts;
    parts << QStringLiteral("folder ") + d->directory().absolutePath();
    parts << QStringLiteral("history ") + d->history().join(u'|');
    QStringList sidebar;
    for (const QUrl &u : d->sidebarUrls())
        sidebar << u.toString();
    parts << QStringLiteral("sidebar ") + sidebar.join(u'|');
    parts << QStringLiteral("view %1").arg(int(d->viewMode()));
    if (auto *tree = d->findChild<QTreeView *>(QStringLiteral("treeView")))
        parts << QStringLiteral("header ") +
                     QString::fromLatin1(tree->header()->saveState().toHex());
    if (auto *splitter = d->findChild<QSplitter *>(QStringLiteral("splitter"))) {
        QStringList sizes;
        for (int s : splitter->sizes())
            sizes << QString::number(s);
        parts << QStringLiteral("splitter ") + sizes.join(u',');
    }
    return parts.join(u'\n');
}

// Notes the dialog's state, then chooses name as a user would: the name
// typed over whatever the dialog had selected, then the accept button.
void describeAndChoose(QFileDialog *d, const QString &name, QStringList &log)
{
    log << describe(d);
    d->selectFile(name);
    auto *edit = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    edit->setText(name);
    for (QAbstractButton *b : d->findChild<QDialogButtonBox *>()->buttons())
        if (d->findChild<QDialogButtonBox *>()->buttonRole(b) == QDialogButtonBox::AcceptRole)
            b->click();
}

// One run: every dialog once; prints what each showed at its start.
int runTheDialogs(const QString &root, const QString &run)
{
    const QString home = root + QStringLiteral("/home");
    RealDialogsWindow window;
    Form1 &form = window.form;
    const TrackLists &lists = window.lists;

    QStringList log;
    auto step = [&](QAction *item, std::function<void(QWidget *)> act) {
        whenModalShows(act);
        item->trigger();
    };
    step(form.menu_open, [&](QWidget *w) {
        describeAndChoose(qobject_cast<QFileDialog *>(w), home + QStringLiteral("/Music/a.mp3"),
                          log);
    });
    step(form.menu_openfolder, [&](QWidget *w) {
        auto *files = w->findChild<QFileDialog *>();
        log << describe(files);
        files->setDirectory(home + QStringLiteral("/Music"));
        files->selectFile(home + QStringLiteral("/Music"));
        static_cast<QDialog *>(files)->accept();
    });
    const int32_t queueFromFolder = lists.lngQueueCount();
    const QString playlist = root + QStringLiteral("/elsewhere/run") + run + QStringLiteral(".m3u");
    step(form.menu_playlistsave,
         [&](QWidget *w) { describeAndChoose(qobject_cast<QFileDialog *>(w), playlist, log); });
    step(form.menu_playlistopen,
         [&](QWidget *w) { describeAndChoose(qobject_cast<QFileDialog *>(w), playlist, log); });
    // The commands really ran: a queue from the folder, a playlist saved.
    log << QStringLiteral("queue %1, playlist file %2")
               .arg(queueFromFolder)
               .arg(QFileInfo::exists(playlist) ? "saved" : "missing");
    std::fputs(log.join(QStringLiteral("\n--\n")).toUtf8().constData(), stdout);
    return 0;
}

// Every file and folder below root with its size and modification time.
QStringList treeOf(const QString &root)
{
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        out << QStringLiteral("%1 %2 %3")
                   .arg(info.filePath().mid(root.size()))
                   .arg(info.isDir() ? -1 : info.size())
                   .arg(info.lastModified().toMSecsSinceEpoch());
    }
    out.sort();
    return out;
}

} // namespace

class DialogStateTest : public QObject
{
    Q_OBJECT
private slots:
    void twoRunsWriteNothingAndStartAlike();
};

void DialogStateTest::twoRunsWriteNothingAndStartAlike()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.path();
    for (const char *folder : {"home/Music", "config", "data", "cache", "state", "elsewhere"})
        QVERIFY(QDir().mkpath(root + u'/' + QLatin1String(folder)));
    QFile track(root + QStringLiteral("/home/Music/a.mp3"));
    QVERIFY(track.open(QIODevice::WriteOnly));
    track.close();
    // The user's folders before the first run; playlists go elsewhere.
    const QStringList before =
        treeOf(root + QStringLiteral("/home")) + treeOf(root + QStringLiteral("/config")) +
        treeOf(root + QStringLiteral("/data")) + treeOf(root + QStringLiteral("/cache")) +
        treeOf(root + QStringLiteral("/state"));

    QStringList outputs;
    for (const char *run : {"1", "2"}) {
        const std::string base = root.toStdString();
        ChildProcess p;
        QVERIFY(
            p.start(QCoreApplication::applicationFilePath().toStdString(), {run},
                    {std::string(kRunEnv) + "=" + base, "HOME=" + base + "/home",
                     "XDG_CONFIG_HOME=" + base + "/config", "XDG_DATA_HOME=" + base + "/data",
                     "XDG_CACHE_HOME=" + base + "/cache", "XDG_STATE_HOME=" + base + "/state"}));
        QCOMPARE(p.waitForExit(std::chrono::seconds(60)), 0);
        outputs << QString::fromUtf8(p.output());
        QVERIFY2(outputs.last().endsWith(QStringLiteral("queue 1, playlist file saved")),
                 qPrintable(outputs.last()));
        const QStringList after =
            treeOf(root + QStringLiteral("/home")) + treeOf(root + QStringLiteral("/config")) +
            treeOf(root + QStringLiteral("/data")) + treeOf(root + QStringLiteral("/cache")) +
            treeOf(root + QStringLiteral("/state"));
        QCOMPARE(after, before);
    }
    // The playlist names differ by run; the dialogs' own state must not.
    outputs[1].replace(QStringLiteral("run2.m3u"), QStringLiteral("run1.m3u"));
    QCOMPARE(outputs[1], outputs[0]);
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(kRunEnv))
        return runTheDialogs(qEnvironmentVariable(kRunEnv), QString::fromLocal8Bit(argv[1]));
    DialogStateTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "dialogstate_test.moc"

// Vexa: the command line, the application object, Qt's own Japanese texts
// for its standard dialogs and buttons, the decoder, the track lists, the
// main window and the desktop part beside it.
#include "app/program.h"
#include "desktop/commandline.h"
#include "desktop/desktopsession.h"
#include "engine/moduleoutput.h"
#include "engine/mp3engine.h"
#include "lists/tracklist.h"
#include "platform/folderlisting.h"
#include "platform/helpviewer.h"
#include "platform/qtcommondialog.h"
#include "platform/qtfolderbrowser.h"
#include "platform/qtmsgbox.h"
#include "ui/form1.h"

#include <cstdio>
#include <future>
#include <malloc.h>
#include <memory>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QTimer>
#include <QTranslator>

namespace {

// Once a modal window over the window it filters has closed (a file dialog,
// a message, a list window) and the window object has gone, hands the memory
// malloc holds free back to the system. The file dialog alone leaves about
// 0.4 MiB free in the heap; given back before the sound output is first
// loaded (at the first play), the output fits into it instead of raising
// the process's peak.
class TrimWhenUnblocked : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::WindowUnblocked)
            QTimer::singleShot(0, this, [] { malloc_trim(0); });
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

int main(int argc, char **argv)
{
    // One malloc arena for all threads. glibc gives each thread that
    // allocates an arena of its own, and memory freed in one (a closed
    // dialog's, in the UI thread's) never serves another (the decoder's
    // worker, the sound server's loop, Qt's threads): each kept pages of its
    // own, 0.4-0.7 MiB more while playing. The threads besides the UI thread
    // allocate little and seldom once playing, so sharing one costs no waits.
    mallopt(M_ARENA_MAX, 1);

    // Answered before any display is needed.
    const CommandLine line = CommandLine::parse(argc, argv, QDir::currentPath());
    switch (line.action) {
    case CommandLine::Action::Help:
        std::fputs(qPrintable(CommandLine::helpText()), stdout);
        return 0;
    case CommandLine::Action::Version:
        std::printf("%s\n", qPrintable(CommandLine::versionText()));
        return 0;
    case CommandLine::Action::Usage:
        std::fprintf(stderr, "vexa: unknown option %s\n%s\n", qPrintable(line.badOption),
                     qPrintable(CommandLine::usageLine()));
        return 2;
    case CommandLine::Action::Run:
        break;
    }

    // Qt gets none of the arguments: every one has been read above, as an
    // option of the program's own or as a path, so a file named like one of
    // Qt's options (-reverse, -style) is opened, not obeyed. Qt keeps a
    // reference to the count for the application's whole life.
    // Before Qt takes it for a window of this process's own.
    const QByteArray activationToken = DesktopSession::activationTokenOfLaunch();
    int qtArgc = 1;
    static char programName[] = "vexa";
    char *qtArgv[] = {argc > 0 && argv[0] ? argv[0] : programName, nullptr};
    QApplication app(qtArgc, qtArgv);
    QApplication::setApplicationName(QStringLiteral("Vexa"));
    QApplication::setDesktopFileName(QStringLiteral("vexa"));
    // Shutdown ends the program itself, once the decoder has been freed.
    QApplication::setQuitOnLastWindowClosed(false);

    // VEXA_NO_DESKTOP=1 leaves the desktop part's session out: no bus, no
    // MPRIS2, no single instance, no drops, no inhibitor (bench/desktop_bench
    // measures what they cost); the command line still opens its files.
    const bool desktop = qEnvironmentVariableIntValue("VEXA_NO_DESKTOP") != 1;
    // Connecting to the session bus takes a few milliseconds: it runs while
    // the translations load and the window is built.
    std::future<QDBusConnection> sessionBus;
    if (desktop)
        sessionBus = std::async(std::launch::async, &DesktopSession::sessionBusIfAny);

    // The first text measured (the menu bar's) would wait while fontconfig
    // reads its configuration and Qt lists every font (13 ms on the machine
    // the benchmarks ran on). The list is shared by all threads (QFontDatabase
    // is thread-safe), so another thread makes it while the window is built.
    const std::future<void> fontList =
        std::async(std::launch::async, [] { (void)QFontDatabase::families(); });
    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(QLocale::Japanese), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslator);

    // The sound output comes from the module in the program's folder (found
    // as the help file is, links resolved), loaded by the worker at the first
    // play.
    const std::string soundModule = QFile::encodeName(QCoreApplication::applicationDirPath() +
                                                      QStringLiteral("/modules/vexa-sound.so"))
                                        .toStdString();
    Mp3Engine engine([soundModule] { return std::make_unique<ModuleOutput>(soundModule); });
    // Loading the module and connecting to the sound server wait for the
    // first play, which looks for the output itself: the module and the
    // libraries behind it (1.8 MiB resident) are then not yet there while the
    // file dialog that chooses the first track is open, which is where the
    // process's peak memory is otherwise reached (bench/memory_bench.py), and
    // the first window does not wait for them either.
    engine.deferOutputSearch();
    TrackLists lists;
    QtCommonDialog dialog;
    QtMsgBox msgBox;
    PosixFolderListing listing;
    QtFolderBrowser browser;
    HelpWindowViewer help;
    Program program(engine, lists, dialog, msgBox, listing, browser, help);

    std::unique_ptr<DesktopSession> session;
    if (desktop) {
        session = std::make_unique<DesktopSession>(program.desktopWiring(), sessionBus.get(),
                                                   &DesktopSession::systemBusIfAny);
        // A player already runs in this session: it takes the paths.
        if (session->start(line.paths, activationToken) == DesktopSession::Start::HandedOver)
            return 0;
    }
    program.form().Form_Load();
    program.form().installEventFilter(new TrimWhenUnblocked(&program.form()));
    // The command line's paths, from the event loop, as the desktop's would
    // come (without the desktop part too).
    if (!line.paths.isEmpty())
        QTimer::singleShot(0, &program.commands(),
                           [&program, paths = line.paths] { program.commands().openPaths(paths); });
    return QApplication::exec();
}

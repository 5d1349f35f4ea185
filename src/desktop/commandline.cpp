/*
 * Turns the argument bytes into one action and a list of paths in a single pass from left to
 * right. Each argument is taken as an option, a local file URI or a plain path, and a wrong option
 * ends the pass at once. Paths gathered before a wrong option or beside --help stay in the list,
 * so action has to be read first.
 */
#include "commandline.h"

#include "platform/fileuri.h"
#include "platform/fsname.h"

#include <QDir>

CommandLine CommandLine::parse(int argc, const char *const *argv, const QString &workingDir)
{
    CommandLine line;
    const QDir here(workingDir);
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const QString arg = fromFileSystemName(argv[i]);
        // A lone - is a path, since only longer arguments count as options; after -- even --help
        // is a path.
        if (!optionsEnded && arg.startsWith(QLatin1Char('-')) && arg.size() > 1) {
            if (arg == QLatin1String("--")) {
                optionsEnded = true;
            } else if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
                // The first of --help and --version wins; a wrong option
                // anywhere still means usage.
                if (line.action == Action::Run)
                    line.action = Action::Help;
            } else if (arg == QLatin1String("--version")) {
                if (line.action == Action::Run)
                    line.action = Action::Version;
            } else {
                // Replaces a Help or Version found earlier: --help --foo gives Usage with
                // badOption --foo.
                line.action = Action::Usage;
                line.badOption = arg;
                return line;
            }
            continue;
        }
        // Joined to workingDir, an empty argument would name that folder itself.
        if (arg.isEmpty())
            continue;
        // Another host, scheme or a NUL: the argument stays a path as given.
        if (const auto local = localFileUriPath(argv[i])) {
            line.paths.append(fromFileSystemName(*local));
            continue;
        }
        // With workingDir /music, a.mp3 becomes /music/a.mp3 and ../a.mp3 becomes /music/../a.mp3;
        // the parts are joined as they are, and nothing checks that the file exists.
        line.paths.append(QDir::isAbsolutePath(arg) ? arg : here.absoluteFilePath(arg));
    }
    return line;
}

QString CommandLine::usageLine()
{
    return QStringLiteral("usage: vexa [--help] [--version] [FILE | FOLDER | PLAYLIST.m3u]...");
}

QString CommandLine::helpText()
{
    return usageLine() +
           QStringLiteral("\n\n"
                          "Plays MP3 files. With one MP3 file, plays it; with several, they\n"
                          "become the play queue in that order and the first plays; with a\n"
                          "folder, every MP3 file below it is queued, sorted, and the first\n"
                          "plays; with an .m3u playlist, it is opened and its first entry\n"
                          "plays. When Vexa is already running, the files go to that player.\n"
                          "Local file: URIs are taken as the files they name; after --,\n"
                          "every argument is a path.\n"
                          "\n"
                          "  -h, --help     print this text and exit\n"
                          "      --version  print the version and exit\n");
}

QString CommandLine::versionText()
{
    return QStringLiteral("vexa %1.%2.%3")
        .arg(VEXA_VERSION_MAJOR)
        .arg(VEXA_VERSION_MINOR)
        .arg(VEXA_VERSION_PATCH);
}

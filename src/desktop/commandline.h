#pragma once
// The program's command line: vexa [--help | --version] [FILE...]
//
// Read before the application object exists, so that --help, --version and
// a wrong option answer without a display. Arguments are file-system bytes;
// paths keep them exactly (through the reversible file-name mapping) and are
// made absolute, so that another instance can open them from its own
// working folder. A local file URI (file:///p, file://localhost/p, file:/p)
// is the path it names, percent-decoded to its bytes. Only the program's own
// options are understood; none of the arguments is meant for Qt, which main()
// gives no argument at all. Thread-safe; no state.
#include <QString>
#include <QStringList>

class CommandLine
{
public:
    enum class Action
    {
        Run,     // start (or hand paths to the running player)
        Help,    // print the help text, exit 0
        Version, // print the version, exit 0
        Usage    // wrong option: the usage line on standard error, exit 2
    };

    // argv[1..argc-1]; workingDir is where relative paths start from.
    static CommandLine parse(int argc, const char *const *argv, const QString &workingDir);

    static QString usageLine();
    static QString helpText();
    static QString versionText();

    Action action = Action::Run;
    QStringList paths;
    QString badOption; // the first argument not understood (Usage)
};

// The program's command line: its own options, paths (after --, a name that
// looks like an option is a path) and local file URIs.
#include "desktop/commandline.h"
#include "platform/fsname.h"

#include <QTest>
#include <vector>

// The static parse overload turns a list of arguments into a CommandLine, and both tests go
// through it. Qt Test runs only the private slots: parse() once for each row of parse_data(), then
// keepsNameBytes(), whose names are not UTF-8 and so would not survive the rows' QString columns.
class CommandLineTest : public QObject
{
    Q_OBJECT

    static CommandLine parse(const std::vector<QByteArray> &args)
    {
        // Element 0 stands for the program's name, as in a real argv; no row expects it among the
        // paths.
        std::vector<QByteArray> bytes{"vexa"};
        bytes.insert(bytes.end(), args.begin(), args.end());
        // These pointers lead into the arrays held by bytes, so bytes must be complete before this
        // loop and outlive the call below.
        std::vector<const char *> argv;
        for (const QByteArray &b : bytes)
            argv.push_back(b.constData());
        // A fixed working directory keeps the expected paths the same wherever the test is run.
        return CommandLine::parse(int(argv.size()), argv.data(), "/work");
    }

private slots:
    void parse_data()
    {
        QTest::addColumn<QStringList>("args");
        // The action travels as an int, so the enum needs no metatype declaration.
        QTest::addColumn<int>("action");
        QTest::addColumn<QStringList>("paths");
        using A = CommandLine::Action;
        QTest::newRow("nothing") << QStringList{} << int(A::Run) << QStringList{};
        // A relative name is only joined to the directory: ../c becomes /work/../c, with the dots
        // kept.
        QTest::newRow("relative and absolute paths")
            << QStringList{"a.mp3", "/m/b.mp3", "../c"} << int(A::Run)
            << QStringList{"/work/a.mp3", "/m/b.mp3", "/work/../c"};
        QTest::newRow("after --, a name that looks like an option")
            << QStringList{"--", "--help", "-x"} << int(A::Run)
            << QStringList{"/work/--help", "/work/-x"};
        QTest::newRow("after --, one of Qt's options is a path")
            << QStringList{"--", "-reverse", "-style=fusion"} << int(A::Run)
            << QStringList{"/work/-reverse", "/work/-style=fusion"};
        QTest::newRow("a lone dash is a file")
            << QStringList{"-"} << int(A::Run) << QStringList{"/work/-"};
        // Help does not end the parsing: the file after it is still collected.
        QTest::newRow("--help") << QStringList{"--help", "a.mp3"} << int(A::Help)
                                << QStringList{"/work/a.mp3"};
        QTest::newRow("-h") << QStringList{"-h"} << int(A::Help) << QStringList{};
        QTest::newRow("--version") << QStringList{"--version"} << int(A::Version) << QStringList{};
        QTest::newRow("the first of --version and --help")
            << QStringList{"--version", "--help"} << int(A::Version) << QStringList{};
        QTest::newRow("an unknown option wins over --help")
            << QStringList{"--help", "--bogus"} << int(A::Usage) << QStringList{};
        QTest::newRow("Qt's own options are not taken")
            << QStringList{"-platform", "offscreen"} << int(A::Usage) << QStringList{};
        QTest::newRow("-reverse is not taken either")
            << QStringList{"-reverse", "a.mp3"} << int(A::Usage) << QStringList{};

        // The %23 decodes to a # that belongs to the name, unlike the bare # a few rows down,
        // which starts a fragment.
        QTest::newRow("file URI, empty host, percent-encoded")
            << QStringList{"file:///m/a%20b%23.mp3"} << int(A::Run) << QStringList{"/m/a b#.mp3"};
        QTest::newRow("file URI, localhost, any case")
            << QStringList{"FILE://LocalHost/m/a.mp3"} << int(A::Run) << QStringList{"/m/a.mp3"};
        QTest::newRow("file URI without an authority")
            << QStringList{"file:/m/a.mp3"} << int(A::Run) << QStringList{"/m/a.mp3"};
        QTest::newRow("file URI: query and fragment are not the name")
            << QStringList{"file:///m/a.mp3?x=1#t"} << int(A::Run) << QStringList{"/m/a.mp3"};
        QTest::newRow("file URI after --")
            << QStringList{"--", "file:///m/-x.mp3"} << int(A::Run) << QStringList{"/m/-x.mp3"};
        QTest::newRow("another host's file is a name as given")
            << QStringList{"file://server/m/a.mp3"} << int(A::Run)
            << QStringList{"/work/file://server/m/a.mp3"};
        // A file name cannot hold the NUL that %00 stands for, so the whole argument is kept
        // undecoded and, having no leading slash, is put under /work.
        QTest::newRow("a NUL in the name is a name as given")
            << QStringList{"file:///m/a%00b"} << int(A::Run)
            << QStringList{"/work/file:///m/a%00b"};
        QTest::newRow("a relative file: name is a relative path")
            << QStringList{"file:a.mp3"} << int(A::Run) << QStringList{"/work/file:a.mp3"};
    }
    void parse()
    {
        QFETCH(QStringList, args);
        QFETCH(int, action);
        QFETCH(QStringList, paths);
        std::vector<QByteArray> bytes;
        for (const QString &a : args)
            bytes.push_back(a.toUtf8());
        const CommandLine line = parse(bytes);
        QCOMPARE(int(line.action), action);
        // With Usage the paths are left unchecked, so the empty lists in those rows claim nothing,
        // even where a.mp3 was given.
        if (line.action != CommandLine::Action::Usage)
            QCOMPARE(line.paths, paths);
    }

    // Arguments and file URIs keep a name's bytes, also when they are not UTF-8.
    void keepsNameBytes()
    {
        // The byte FF never occurs in UTF-8, so a plain conversion to QString would lose it; one
        // name brings it raw, the other percent-encoded.
        const CommandLine line = parse({"/m/\xff.mp3", "file:///m/%FF%E9.mp3"});
        QCOMPARE(line.paths.size(), 2);
        QCOMPARE(toFileSystemName(line.paths[0]), QByteArray("/m/\xff.mp3"));
        QCOMPARE(toFileSystemName(line.paths[1]), QByteArray("/m/\xff\xe9.mp3"));
    }
};

// No display is needed: this main creates only a QCoreApplication.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "commandline_test.moc"

// Through the real decoder and a real sound server: the open-folder command of
// the main window scans a real tree of generated tracks, sorts it and plays
// its first entry into the PulseAudio null sink, where the monitor hears that
// entry's tone and not another's. Needs the server that scripts/with-pulse.sh
// starts.
#include "common/monitorrecording.h"
#include "engine/mp3engine.h"
#include "sound/systemoutput.h"
#include "ui/scriptedwindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class Form1OpenFolderPulseTest : public QObject
{
    Q_OBJECT
public:
    // Started by main, or nullptr when there is no private sound server.
    MonitorRecorder *recorder = nullptr;

private slots:
    void openFolderPlaysItsFirstEntry();
};

void Form1OpenFolderPulseTest::openFolderPlaysItsFirstEntry()
{
    if (!recorder)
        QSKIP("no private PulseAudio server (run under scripts/with-pulse.sh)");

    // Entry 1 after the sort is a.mp3, a 440 Hz tone; the others differ.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const struct
    {
        const char *fixture;
        const char *name;
    } files[] = {
        {"mono.mp3", "b/inner.mp3"}, // 523 Hz
        {"cbr.mp3", "a.mp3"},        // 440 Hz, 3 s
        {"r48000.mp3", "c.MP3"},     // 700 Hz
    };
    for (const auto &f : files) {
        const QString from = QStringLiteral(VEXA_FIXTURES_DIR "/") + QLatin1String(f.fixture);
        const QString to = dir.filePath(QLatin1String(f.name));
        QVERIFY(QDir().mkpath(QFileInfo(to).path()));
        QVERIFY2(QFile::copy(from, to), qPrintable(from));
    }

    Mp3Engine engine(makeSystemOutput);
    ScriptedWindow window{ScriptedWindow::Later{}};
    window.build(engine);
    window.load();
    Form1 &form = *window.form;
    const TrackLists &lists = window.lists;
    const RecordingMsgBox &msgBox = window.msgBox;
    ScriptedBrowser &browser = window.browser;
    QVERIFY2(msgBox.texts.isEmpty(), qPrintable(msgBox.texts.join(u'|')));

    browser.answer = dir.path();
    form.menu_openfolder->trigger();
    const QStringList expected = {dir.filePath("a.mp3"), dir.filePath("b/inner.mp3"),
                                  dir.filePath("c.MP3")};
    QCOMPARE(lists.lngQueueCount(), 3);
    for (int32_t i = 1; i <= 3; ++i)
        QCOMPARE(lists.strQueue.read(i), expected[i - 1]);
    QCOMPARE(lists.lngQueueIndex, 1);
    QCOMPARE(form.windowTitle(), expected[0]);
    QCOMPARE(window.program->player().lngTotalSec(), 3);
    QVERIFY(form.Timer1->isActive());
    QVERIFY(form.Command2->isEnabled());
    QVERIFY2(msgBox.texts.isEmpty(), qPrintable(msgBox.texts.join(u'|')));

    // It plays to its end, the progress tick following it, and stops there:
    // the player never moves on by itself.
    QElapsedTimer clock;
    clock.start();
    int maxPosition = 0;
    while (form.Timer1->isActive() && clock.elapsed() < 20000) {
        QTest::qWait(50);
        maxPosition = std::max(maxPosition, form.Slider1->value());
    }
    QVERIFY2(!form.Timer1->isActive(), "the track did not end");
    QVERIFY(clock.elapsed() >= 2000);
    QVERIFY(maxPosition >= 2);
    int32_t position = -1;
    QCOMPARE(engine.vbmp3_getState(&position), int32_t(Vbmp3Stopped));
    QCOMPARE(form.windowTitle(), expected[0]);
    QCOMPARE(lists.lngQueueIndex, 1);
    QVERIFY(form.Command1[0]->isEnabled());

    const QByteArray recorded = recorder->stop();
    form.Form_Unload();

    const Loudness l = measure(recorded);
    QVERIFY2(recorded.size() > MonitorRecorder::kRate * 4, "less than a second recorded");
    QVERIFY2(l.peak > 8000, qPrintable(QString::number(l.peak)));
    const double hz = toneFrequency(recorded, MonitorRecorder::kRate, 1.0);
    QVERIFY2(std::abs(hz - 440.0) < 15.0, qPrintable(QStringLiteral("%1 Hz").arg(hz)));
}

// The recorder starts before QtTest starts its watchdog thread and the
// decoder its own: a sanitizer build cannot fork a multi-threaded process.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Form1OpenFolderPulseTest test;
    MonitorRecorder recorder;
    const QString sink = pulseSink();
    if (!sink.isEmpty()) {
        if (!recorder.start(sink)) {
            qCritical("parec did not start");
            return 1;
        }
        test.recorder = &recorder;
    }
    return QTest::qExec(&test, argc, argv);
}

#include "form1_openfolder_pulse_test.moc"

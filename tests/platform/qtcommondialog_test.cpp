// The file dialog and the message box on Qt's own dialogs, driven from inside
// their modal loops as a user would.
#include "platform/qtcommondialog.h"
#include "platform/qtmsgbox.h"
#include "platform/runerror.h"

#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// Runs each step on the modal window of its kind as soon as that window is up.
class ModalScript : public QObject
{
public:
    using Step = std::function<void(QWidget *)>;

    // The cast in the wrapper is sound because poll() runs an entry only after qobject_cast has
    // found a window of the kind the entry asks for.
    void onFileDialog(std::function<void(QFileDialog *)> f)
    {
        m_steps.push_back({true, [f](QWidget *w) { f(static_cast<QFileDialog *>(w)); }});
    }
    void onMessageBox(std::function<void(QMessageBox *)> f)
    {
        m_steps.push_back({false, [f](QWidget *w) { f(static_cast<QMessageBox *>(w)); }});
    }
    // Polls with a fresh single-shot timer each time: a step may itself run
    // a nested modal loop (a confirmation), in which the next step must run.
    void start() { QTimer::singleShot(10, this, &ModalScript::poll); }
    // Steps are removed as they start, so true means that the last one was at least begun.
    bool done() const { return m_steps.empty(); }

private:
    void poll()
    {
        QTimer::singleShot(10, this, &ModalScript::poll);
        // An empty queue leaves the polling on, so steps added after start() still run; the save
        // test queues more for its later ShowSave calls.
        if (m_steps.empty())
            return;
        QWidget *w = QApplication::activeModalWidget();
        const bool isFile = qobject_cast<QFileDialog *>(w) != nullptr;
        const bool isBox = qobject_cast<QMessageBox *>(w) != nullptr;
        // A window of the other kind leaves the front step waiting. Steps run strictly in the
        // order they were queued, so a message box with no step at the front stays open.
        if (!w || (m_steps.front().file ? !isFile : !isBox))
            return;
        // Copied and removed before it runs: a poll() inside a nested modal loop must find the
        // next entry at the front, and the copy keeps the function alive after pop_front().
        auto step = m_steps.front();
        m_steps.pop_front();
        step.run(w);
    }

    struct Entry
    {
        // The kind of window the step waits for: true for a QFileDialog, false for a QMessageBox.
        bool file;
        Step run;
    };
    std::deque<Entry> m_steps;
};

// Types a name into the dialog's file name field and presses its accept button.
void typeAndAccept(QFileDialog *d, const QString &name)
{
    // These object names belong to Qt's own widget dialog. A failed ASSERT here returns from this
    // helper only; the calling step goes on and the dialog stays open.
    auto *edit = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    edit->setText(name);
    auto *box = d->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    ASSERT_NE(box, nullptr);
    QAbstractButton *accept = nullptr;
    // Found by role, since the button's text differs between opening and saving and with the
    // language.
    for (QAbstractButton *b : box->buttons())
        if (box->buttonRole(b) == QDialogButtonBox::AcceptRole)
            accept = b;
    ASSERT_NE(accept, nullptr);
    accept->click();
}

// Creates an empty file; one that exists is emptied, since WriteOnly truncates. The QFile closes
// itself on return.
void touch(const QString &path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

// The common starting point of the dialog tests, returned by value so that a test can change
// single settings. With CancelError set, a cancelled dialog throws RunError::Cancel.
QtCommonDialog mp3Dialog(const QString &initDir)
{
    QtCommonDialog d;
    d.DefaultExt = QStringLiteral("mp3");
    d.Filter = QStringLiteral("MP3ファイル(*.mp3) |*.mp3|");
    d.CancelError = true;
    d.Flags = 0x280A06;
    d.InitDir = initDir;
    return d;
}

// The filter is read as pairs of description and pattern. "Music" with "*.mp3;*.mp2" becomes
// "Music (*.mp3 *.mp2)", while a description that already ends in its pattern only loses the
// trailing space. An empty pattern ("Nothing") or a missing one ("Odd") gives no filter.
TEST(QtCommonDialog, WindowsFiltersBecomeQtNameFilters)
{
    const struct
    {
        const char *windows;
        QStringList qt;
    } cases[] = {
        {"MP3ファイル(*.mp3) |*.mp3|", {QStringLiteral("MP3ファイル(*.mp3)")}},
        {"MP3プレイリスト(*.m3u) |*.m3u|", {QStringLiteral("MP3プレイリスト(*.m3u)")}},
        {"Music|*.mp3;*.mp2|All|*.*", {"Music (*.mp3 *.mp2)", "All (*.*)"}},
        {"|*.wav|", {"(*.wav)"}},
        {"Nothing||Odd", {}},
        {"", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QtCommonDialog::nameFilters(QString::fromUtf8(c.windows)), c.qt) << c.windows;
}

TEST(QtCommonDialog, DefaultInitDirIsAnExistingFolder)
{
    const QString dir = defaultInitDir();
    EXPECT_TRUE(QDir(dir).exists()) << dir.toStdString();
    EXPECT_TRUE(QDir::isAbsolutePath(dir));
}

TEST(QtCommonDialog, OpenStartsInInitDirThenWhereTheLastFileWas)
{
    QTemporaryDir first, second;
    touch(first.filePath("a.mp3"));
    touch(second.filePath("b.mp3"));
    QtCommonDialog d = mp3Dialog(first.path());
    QString startedIn;
    QStringList filters;
    bool multi = false;
    ModalScript script;
    script.onFileDialog([&](QFileDialog *f) {
        startedIn = f->directory().absolutePath();
        filters = f->nameFilters();
        multi = f->fileMode() == QFileDialog::ExistingFiles;
        // Leaves InitDir before accepting, so that the next opening can show which of the two
        // folders it starts in.
        f->setDirectory(second.path());
        typeAndAccept(f, QStringLiteral("b.mp3"));
    });
    // Waits in the queue until the second ShowOpen() below.
    script.onFileDialog([&](QFileDialog *f) {
        startedIn = f->directory().absolutePath();
        f->reject();
    });
    script.start();

    // Blocks in the modal loop until the step has closed the dialog, so the captured variables are
    // filled when it returns.
    d.ShowOpen();
    EXPECT_EQ(startedIn, first.path());
    EXPECT_EQ(filters, QStringList{QStringLiteral("MP3ファイル(*.mp3)")});
    EXPECT_TRUE(multi);
    EXPECT_EQ(d.FileName, second.filePath("b.mp3"));

    // Cancel: the error, and FileName keeps the last choice.
    try {
        d.ShowOpen();
        ADD_FAILURE() << "no error on cancel";
    } catch (const RunError &e) {
        EXPECT_EQ(e.number(), RunError::Cancel);
    }
    EXPECT_EQ(startedIn, second.path());
    EXPECT_EQ(d.FileName, second.filePath("b.mp3"));
    EXPECT_TRUE(script.done());
}

TEST(QtCommonDialog, CancelWithoutCancelErrorReturnsQuietly)
{
    QTemporaryDir dir;
    QtCommonDialog d = mp3Dialog(dir.path());
    d.CancelError = false;
    d.FileName = QStringLiteral("kept.mp3");
    ModalScript script;
    script.onFileDialog([](QFileDialog *f) { f->reject(); });
    script.start();
    // With CancelError off, an unchanged FileName is all that tells the caller of the cancel.
    EXPECT_NO_THROW(d.ShowSave());
    EXPECT_EQ(d.FileName, QStringLiteral("kept.mp3"));
}

TEST(QtCommonDialog, SaveAppendsTheDefaultExtensionAndAsksBeforeReplacing)
{
    QTemporaryDir dir;
    touch(dir.filePath("old.m3u"));
    QtCommonDialog d = mp3Dialog(dir.path());
    d.DefaultExt = QStringLiteral("m3u");
    d.Filter = QStringLiteral("MP3プレイリスト(*.m3u) |*.m3u|");

    ModalScript script;
    script.onFileDialog([](QFileDialog *f) { typeAndAccept(f, QStringLiteral("new")); });
    script.start();
    // "new" has no extension, so DefaultExt makes it "new.m3u".
    d.ShowSave();
    EXPECT_EQ(d.FileName, dir.filePath("new.m3u"));

    // An existing file: the dialog asks; "No" keeps it open, "Yes" takes it.
    bool asked = false;
    script.onFileDialog([](QFileDialog *f) { typeAndAccept(f, QStringLiteral("old.m3u")); });
    script.onMessageBox([&](QMessageBox *b) {
        asked = true;
        b->button(QMessageBox::No)->click();
    });
    // After "No" the same dialog is still up, so this step and the next one belong to the same
    // ShowSave() call.
    script.onFileDialog([](QFileDialog *f) { typeAndAccept(f, QStringLiteral("old.m3u")); });
    script.onMessageBox([](QMessageBox *b) { b->button(QMessageBox::Yes)->click(); });
    d.ShowSave();
    EXPECT_TRUE(asked);
    EXPECT_EQ(d.FileName, dir.filePath("old.m3u"));
    EXPECT_TRUE(script.done());

    // Without the flag it does not ask.
    d.Flags &= ~CommonDialog::OverwritePrompt;
    // Cleared because the save before left the same name here, and the check below could pass on
    // it.
    d.FileName.clear();
    script.onFileDialog([](QFileDialog *f) { typeAndAccept(f, QStringLiteral("old.m3u")); });
    // No message box step is queued: a question here would find no answer and the call would not
    // return.
    d.ShowSave();
    EXPECT_EQ(d.FileName, dir.filePath("old.m3u"));
}

TEST(QtCommonDialog, PathMustExistRefusesANameInAMissingFolder)
{
    QTemporaryDir dir;
    QtCommonDialog d = mp3Dialog(dir.path());
    d.DefaultExt = QStringLiteral("m3u");
    QString warned;
    ModalScript script;
    // An absolute path typed into the name field, with a folder that was not created.
    script.onFileDialog(
        [&](QFileDialog *f) { typeAndAccept(f, dir.filePath("missing/list.m3u")); });
    script.onMessageBox([&](QMessageBox *b) {
        warned = b->text();
        // Closes the warning only; the file dialog stays open for the next step, where "list"
        // becomes "list.m3u".
        b->accept();
    });
    script.onFileDialog([](QFileDialog *f) { typeAndAccept(f, QStringLiteral("list")); });
    script.start();
    d.ShowSave();
    EXPECT_TRUE(warned.contains(QStringLiteral("missing"))) << warned.toStdString();
    EXPECT_EQ(d.FileName, dir.filePath("list.m3u"));
    EXPECT_TRUE(script.done());
}

TEST(QtMsgBox, ShowsTheTextWithOkOnlyNoIconAndTheTitle)
{
    // The last text would show in bold without its tags if the box took it as rich text.
    for (const QString &text : {QString(), QStringLiteral("音量を設定できませんでした\r\n注意"),
                                QStringLiteral("<b>not markup</b>")}) {
        // The start values of icon and format differ from the expected ones, so a step that did
        // not run cannot pass the checks.
        QMessageBox::Icon icon = QMessageBox::Warning;
        QMessageBox::StandardButtons buttons;
        QString title, shown;
        Qt::TextFormat format = Qt::AutoText;
        ModalScript script;
        script.onMessageBox([&](QMessageBox *b) {
            icon = b->icon();
            buttons = b->standardButtons();
            title = b->windowTitle();
            shown = b->text();
            format = b->textFormat();
            b->button(QMessageBox::Ok)->click();
        });
        script.start();
        QtMsgBox box;
        box.show(text);
        EXPECT_TRUE(script.done());
        EXPECT_EQ(icon, QMessageBox::NoIcon);
        EXPECT_EQ(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        EXPECT_EQ(title, QStringLiteral("Vexa"));
        EXPECT_EQ(shown, text);
        EXPECT_EQ(format, Qt::PlainText);
    }
}

} // namespace

/*
 * Drives the folder chooser's real dialogs from inside its own modal loop. Each test first queues
 * its actions with whenShown and only then calls chooseFolder, because that call returns once the
 * queued actions have accepted or rejected a dialog. The actions store what they saw in the test's
 * locals, which are compared after the return. A choice must come back as the folder's path, and a
 * cancel as empty text.
 */
#include "platform/qtfolderbrowser.h"

#include <functional>
#include <gtest/gtest.h>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// Acts on the chooser once it is up and modal, as a user would.
void whenShown(std::function<void(QDialog *, QFileDialog *)> act)
{
    // The zero timer cannot fire before an event loop runs, here the one inside chooseFolder.
    QTimer::singleShot(0, [act] {
        auto *window = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(window, nullptr);
        auto *files = window->findChild<QFileDialog *>();
        ASSERT_NE(files, nullptr);
        act(window, files);
    });
}

TEST(QtFolderBrowser, ReturnsTheChosenFolderAndShowsTheTitleOnTwoLines)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString label;
    QString startedAt;
    bool foldersOnly = false;
    whenShown([&](QDialog *window, QFileDialog *files) {
        label = window->findChild<QLabel *>(QStringLiteral("title"))->text();
        startedAt = files->directory().absolutePath();
        foldersOnly = files->fileMode() == QFileDialog::Directory;
        files->setDirectory(dir.path());
        files->selectFile(dir.path());
        // QFileDialog::accept is protected; through the base class the call compiles and still
        // reaches the override.
        static_cast<QDialog *>(files)->accept(); // the Choose button
    });
    QtFolderBrowser browser;
    const QString chosen = browser.chooseFolder(QStringLiteral("first\r\nsecond"));
    EXPECT_EQ(chosen, dir.path());
    EXPECT_EQ(label, QStringLiteral("first\nsecond"));
    EXPECT_EQ(startedAt, QStringLiteral("/"));
    EXPECT_TRUE(foldersOnly);
}

TEST(QtFolderBrowser, CancelGivesEmptyText)
{
    for (bool viaWindow : {false, true}) {
        whenShown([viaWindow](QDialog *window, QFileDialog *files) {
            if (viaWindow)
                window->reject(); // the window's close button
            else
                files->reject();
        });
        QtFolderBrowser browser;
        EXPECT_TRUE(browser.chooseFolder(QStringLiteral("t")).isEmpty()) << viaWindow;
    }
}

} // namespace

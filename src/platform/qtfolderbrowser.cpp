/*
 * Lets the user pick a folder in a modal window made of a text label above an embedded Qt file
 * dialog. The inner dialog's accepted and rejected signals end the outer window, whose result
 * decides whether the chosen path or empty text is returned.
 */
#include "qtfolderbrowser.h"

#include "platform/qtdialogstate.h"

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QVBoxLayout>

QString QtFolderBrowser::chooseFolder(const QString &title)
{
    keepQtDialogStateOffDisk();
    QDialog window(owner());
    window.setWindowTitle(kCaption);
    window.setModal(true);

    auto *layout = new QVBoxLayout(&window);
    QString text = title;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    auto *label = new QLabel(text, &window);
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(QStringLiteral("title"));
    layout->addWidget(label);

    // Qt's own dialog (not the desktop's), which can live inside another window.
    auto *files = new QFileDialog(&window);
    files->setOption(QFileDialog::DontUseNativeDialog);
    // A dialog is a window of its own by default; plain widget flags let the layout hold it.
    files->setWindowFlags(Qt::Widget);
    files->setFileMode(QFileDialog::Directory);
    files->setOption(QFileDialog::ShowDirsOnly);
    files->setAcceptMode(QFileDialog::AcceptOpen);
    files->setDirectory(QDir::rootPath());
    layout->addWidget(files);

    QString chosen;
    // The captured locals outlive every call, since the signals arrive while exec() below is
    // running. The path is stored before accept() ends that loop.
    QObject::connect(files, &QFileDialog::accepted, &window, [&] {
        const QStringList selected = files->selectedFiles();
        if (!selected.isEmpty())
            chosen = QDir(selected.first()).absolutePath();
        window.accept();
    });
    QObject::connect(files, &QFileDialog::rejected, &window, &QDialog::reject);

    if (window.exec() != QDialog::Accepted)
        return QString();
    return chosen;
}

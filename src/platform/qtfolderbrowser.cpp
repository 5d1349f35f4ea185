#include "qtfolderbrowser.h"

#include "platform/qtdialogstate.h"
#include "platform/windowplacement.h"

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
    files->setWindowFlags(Qt::Widget);
    files->setFileMode(QFileDialog::Directory);
    files->setOption(QFileDialog::ShowDirsOnly);
    files->setAcceptMode(QFileDialog::AcceptOpen);
    files->setDirectory(QDir::rootPath());
    layout->addWidget(files);

    QString chosen;
    QObject::connect(files, &QFileDialog::accepted, &window, [&] {
        const QStringList selected = files->selectedFiles();
        if (!selected.isEmpty())
            chosen = QDir(selected.first()).absolutePath();
        window.accept();
    });
    QObject::connect(files, &QFileDialog::rejected, &window, &QDialog::reject);

    // At the size its folder list asks for: left to itself, a window takes at
    // most two thirds of the screen, which on a small screen leaves the list
    // two rows. Where that does not fit (and wherever it is centred, over the
    // strip at the screen's bottom) it is made smaller and moved inside.
    window.resize(window.sizeHint());
    WindowPlacement::keepOnScreenWhenShown(&window, WindowPlacement::Fit::MoveAndShrink);
    if (window.exec() != QDialog::Accepted)
        return QString();
    return chosen;
}

#include "qtcommondialog.h"

#include "platform/qtdialogstate.h"
#include "platform/runerror.h"
#include "platform/windowplacement.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>

QString defaultInitDir()
{
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    // The reported location is only a path and may name a folder that was never made.
    if (!music.isEmpty() && QFileInfo(music).isDir())
        return music;
    return QDir::homePath();
}

QStringList QtCommonDialog::nameFilters(const QString &windowsFilter)
{
    QStringList filters;
    const QStringList parts = windowsFilter.split(QLatin1Char('|'));
    // Takes the pieces in pairs; a last piece without a partner, such as the empty one after a
    // closing bar, is dropped. "Lists|*.m3u;*.pls|" splits into three pieces and gives "Lists
    // (*.m3u *.pls)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString description = parts[i].trimmed();
        QString patterns = parts[i + 1].trimmed();
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        if (patterns.isEmpty())
            continue;
        const QString bracketed = QLatin1Char('(') + patterns + QLatin1Char(')');
        if (description.endsWith(bracketed))
            filters << description;
        else if (description.isEmpty())
            filters << bracketed;
        else
            filters << description + QLatin1Char(' ') + bracketed;
    }
    return filters;
}

void QtCommonDialog::ShowOpen()
{
    show(false);
}

void QtCommonDialog::ShowSave()
{
    show(true);
}

void QtCommonDialog::show(bool save)
{
    keepQtDialogStateOffDisk();
    QFileDialog dialog(owner());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (save)
        dialog.setFileMode(QFileDialog::AnyFile);
    else
        dialog.setFileMode((Flags & AllowMultiSelect) ? QFileDialog::ExistingFiles
                                                      : QFileDialog::ExistingFile);
    if (save && !(Flags & OverwritePrompt))
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // Qt sizes the dialog for a roomy screen; on a small (or highly scaled)
    // one its name field and buttons would lie below the bottom edge.
    WindowPlacement::keepOnScreenWhenShown(&dialog, WindowPlacement::Fit::MoveAndShrink);
    dialog.setDefaultSuffix(DefaultExt);
    const QStringList filters = nameFilters(Filter);
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);

    // The dialog opens where the last chosen name lives, else in InitDir.
    // A save proposes that name only when it is of the kind being saved (its
    // extension is DefaultExt): the one dialog also keeps the name of a file
    // just opened, and one Enter would write over it.
    const QFileInfo last(FileName);
    const bool propose = !FileName.isEmpty() &&
                         (!save || last.suffix().compare(DefaultExt, Qt::CaseInsensitive) == 0);
    if (!FileName.isEmpty() && last.absoluteDir().exists())
        dialog.setDirectory(last.absolutePath());
    else
        dialog.setDirectory(InitDir.isEmpty() ? defaultInitDir() : InitDir);
    if (propose)
        dialog.selectFile(last.fileName());

    for (;;) {
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            if (CancelError)
                throw RunError(RunError::Cancel, "dialog cancelled");
            return;
        }
        const QString chosen = QDir::cleanPath(dialog.selectedFiles().constFirst());
        if ((Flags & PathMustExist) && !QFileInfo(chosen).absoluteDir().exists()) {
            QMessageBox box(QMessageBox::Warning, dialog.windowTitle(),
                            QStringLiteral("フォルダ %1 が見つかりません。\n"
                                           "パスを確認してください。")
                                .arg(QDir::toNativeSeparators(QFileInfo(chosen).absolutePath())),
                            QMessageBox::Ok, &dialog);
            box.exec();
            continue;
        }
        FileName = chosen;
        return;
    }
}

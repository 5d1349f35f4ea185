#pragma once
// CommonDialog on QFileDialog (Qt's own dialog, so that it speaks the program's
// language and honours the flags the same way everywhere).
//
// Filter: the Windows form "description|pattern|..." becomes Qt's name
// filters. Flags: OverwritePrompt asks before replacing a file on save;
// PathMustExist refuses a name in a folder that does not exist; AllowMultiSelect
// lets the open dialog take several files, FileName then holds the first.
// InitDir is where a dialog opens while FileName names no existing folder.
// The name in FileName is proposed again, by a save dialog only when its
// extension is DefaultExt.
// DefaultExt is appended to a name typed without an extension. Nothing of the
// dialog's own state is kept from one run to the next (see qtdialogstate.h).
#include "platform/commondialog.h"

#include <QString>
#include <QStringList>

class QtCommonDialog : public CommonDialog
{
public:
    // owner: the window the dialog is modal to (see setOwner).
    explicit QtCommonDialog(QWidget *owner = nullptr) { setOwner(owner); }

    void ShowOpen() override;
    void ShowSave() override;

    // Qt name filters for a Windows filter string ("MP3ファイル(*.mp3) |*.mp3|"
    // gives "MP3ファイル(*.mp3)"). A description without its patterns in
    // brackets gets them appended. Thread-safe.
    static QStringList nameFilters(const QString &windowsFilter);

private:
    void show(bool save);
};

// The user's music folder when it exists, else the home folder. Thread-safe.
QString defaultInitDir();

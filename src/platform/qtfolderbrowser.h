#pragma once
// FolderBrowser on Qt's own file dialog in folder mode, embedded below a label
// that shows the title, so that a title of two lines reads as two lines (a
// window caption holds only one). It offers folders only and opens at the top
// of the file-system tree. Like the file dialog it keeps no state from one
// run to the next (see qtdialogstate.h). UI thread only.
#include "platform/folderbrowser.h"

class QtFolderBrowser : public FolderBrowser
{
public:
    // The caption of the chooser's window.
    static inline const QString kCaption = QStringLiteral("フォルダの参照");

    // owner: the window the chooser is modal to (see setOwner).
    explicit QtFolderBrowser(QWidget *owner = nullptr) { setOwner(owner); }

    // Modal; the chosen folder's absolute path, or empty text on cancel.
    QString chooseFolder(const QString &title) override;
};

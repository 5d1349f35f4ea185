#pragma once
// FolderBrowser on Qt's own file dialog in folder mode, embedded below a label
// that shows the title, so that a title of two lines reads as two lines (a
// window caption holds only one). It offers folders only and opens at the top
// of the file-system tree. UI thread only.
#include "platform/folderbrowser.h"

class QWidget;

class QtFolderBrowser : public FolderBrowser
{
public:
    // The caption of the chooser's window.
    static inline const QString kCaption = QStringLiteral("フォルダの参照");

    // parent: the window the chooser is modal to; nullptr: the active window.
    explicit QtFolderBrowser(QWidget *parent = nullptr) : m_parent(parent) {}

    // Modal; the chosen folder's absolute path, or empty text on cancel.
    QString chooseFolder(const QString &title) override;

private:
    QWidget *m_parent = nullptr;
};

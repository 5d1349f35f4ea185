#pragma once
// The modal folder chooser of the open-folder command, owned by the main
// window. It offers only folders of the file system and starts at the top of
// the file-system tree. UI thread only.
#include <QPointer>
#include <QString>
#include <QWidget>

class FolderBrowser
{
public:
    virtual ~FolderBrowser() = default;

    // Shows the chooser with title (which may hold a line break) and returns
    // the chosen folder's path, or empty text when the user cancels. Modal.
    virtual QString chooseFolder(const QString &title) = 0;

    // The window the chooser is modal to and stays over: the main window sets
    // itself. None: it stands alone.
    void setOwner(QWidget *owner) { m_owner = owner; }
    QWidget *owner() const { return m_owner; }

private:
    QPointer<QWidget> m_owner;
};

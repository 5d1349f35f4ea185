#pragma once
// The modal folder chooser of the open-folder command, owned by the main
// window. It offers only folders of the file system and starts at the top of
// the file-system tree. UI thread only.
#include <QString>

class FolderBrowser
{
public:
    virtual ~FolderBrowser() = default;

    // Shows the chooser with title (which may hold a line break) and returns
    // the chosen folder's path, or empty text when the user cancels. Modal.
    virtual QString chooseFolder(const QString &title) = 0;
};

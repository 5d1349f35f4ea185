#pragma once
// Files, folders and playlists dropped on the main window: accepted when
// every dropped item is a local file or folder, then opened as the same
// command line would (DesktopActions::openPaths), from the event loop after
// the drop has finished. Installed on the window as an event filter. UI
// thread only.
#include <QObject>
#include <QStringList>

class DesktopActions;
class QMimeData;

class DropTarget : public QObject
{
    Q_OBJECT
public:
    DropTarget(QWidget *window, DesktopActions &actions);

    // The local paths a drop carries; empty when any item is not a local
    // file (a web link, text), so such a drop is refused as a whole.
    static QStringList localPaths(const QMimeData *data);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    DesktopActions &m_actions;
};

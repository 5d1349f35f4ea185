#pragma once
// Files, folders and playlists dropped on the main window: accepted when
// every dropped item is a local file or folder, then opened as the same
// command line would (Commands::openPaths), from the event loop after
// the drop has finished. Installed on the window as an event filter. UI
// thread only.
//
// While a modal window is open a drop waits like every other hand-over:
// openPaths keeps it and opens it once the last modal window has closed.
// Qt refuses a drag over a window that a modal one blocks before any event
// reaches it, so the drop is taken where it can arrive: every modal window
// that opens over the main window (or over another one taken so) takes
// drops too, and a drop that still reaches the blocked main window's own
// window is taken there rather than left to Qt, which has no target for it.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

class Commands;
class QEvent;
class QMimeData;
class QWidget;
class QWindow;

class DropTarget : public QObject
{
    Q_OBJECT
public:
    DropTarget(QWidget *window, Commands &commands);

    // The local paths a drop carries; empty when any item is not a local
    // file (a web link, text), so such a drop is refused as a whole.
    static QStringList localPaths(const QMimeData *data);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Takes drops on widget, a window; once each.
    void takeDropsOn(QWidget *widget);
    // Accepts or refuses a drag or drop event; a drop's paths are opened.
    void handle(QEvent *event);

    QWidget *m_window;
    Commands &m_commands;
    QPointer<QWindow> m_handle; // the main window's own window, once it has one
    QList<QPointer<QWidget>> m_taking;
};

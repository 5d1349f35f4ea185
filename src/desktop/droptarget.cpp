/*
 * Filters the window's drag and drop events and hands the dropped paths to DesktopActions. The
 * same two tests, localPaths and takesInput, decide enter, move and drop, so the cursor shown
 * during a drag is worked out the way the drop is. These events end here and do not reach the
 * window's own handlers.
 */
#include "droptarget.h"

#include "desktop/desktopactions.h"
#include "platform/fsname.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWidget>

DropTarget::DropTarget(QWidget *window, DesktopActions &actions)
    : QObject(window), m_actions(actions)
{
    // Qt sends no drag events to a widget that does not accept drops, so the filter depends on
    // this.
    window->setAcceptDrops(true);
    window->installEventFilter(this);
}

QStringList DropTarget::localPaths(const QMimeData *data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl &url : data->urls()) {
        if (!url.isLocalFile())
            return {};
        // The name's own bytes, whatever their encoding.
        const QByteArray bytes =
            QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
        if (bytes.isEmpty() || !bytes.startsWith('/') || bytes.contains('\0'))
            return {};
        paths.append(fromFileSystemName(bytes));
    }
    return paths;
}

bool DropTarget::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDropEvent *>(event);
        if (m_actions.takesInput() && !localPaths(drag->mimeData()).isEmpty())
            drag->acceptProposedAction();
        else
            drag->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        // Read now, because the mime data belongs to the event; the queued lambda keeps its own
        // copy.
        const QStringList paths = localPaths(drop->mimeData());
        if (paths.isEmpty() || !m_actions.takesInput()) {
            drop->ignore();
            return true;
        }
        drop->acceptProposedAction();
        // Not inside the drop: the command may show a message box.
        QTimer::singleShot(0, this, [this, paths] { m_actions.openPaths(paths); });
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

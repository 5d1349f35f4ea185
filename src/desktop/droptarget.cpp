#include "droptarget.h"

#include "commands/commands.h"
#include "platform/fsname.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <QWindow>

DropTarget::DropTarget(QWidget *window, Commands &commands)
    : QObject(window), m_window(window), m_commands(commands)
{
    takeDropsOn(window);
}

void DropTarget::takeDropsOn(QWidget *widget)
{
    if (!widget || m_taking.contains(widget))
        return;
    m_taking.removeAll(nullptr);
    m_taking.append(widget);
    widget->setAcceptDrops(true);
    widget->installEventFilter(this);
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

void DropTarget::handle(QEvent *event)
{
    auto *drop = static_cast<QDropEvent *>(event);
    const QStringList paths = localPaths(drop->mimeData());
    if (paths.isEmpty()) {
        drop->ignore();
        return;
    }
    drop->acceptProposedAction();
    if (event->type() != QEvent::Drop)
        return;
    // Not inside the drop: the command may show a message box. While a
    // modal window is open, openPaths keeps the paths for its closing.
    QTimer::singleShot(0, this, [this, paths] { m_commands.openPaths(paths); });
}

bool DropTarget::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        if (watched == m_handle) {
            // Reaches the main window's own window only when Qt has refused
            // the drag to it (a modal window blocks it): Qt would drop it
            // with a warning.
            if (event->type() != QEvent::Drop || QApplication::activeModalWidget() == nullptr)
                break;
        }
        handle(event);
        return true;
    case QEvent::Show:
        if (watched == m_window && !m_handle && m_window->windowHandle()) {
            m_handle = m_window->windowHandle();
            m_handle->installEventFilter(this);
        }
        break;
    case QEvent::WindowBlocked:
        // A modal window has opened over this one: it takes drops too.
        if (watched->isWidgetType())
            takeDropsOn(QApplication::activeModalWidget());
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

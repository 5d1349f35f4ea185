#include "instanceadaptor.h"

#include "commands/commands.h"
#include "platform/fsname.h"

#include <QStringList>
#include <QTimer>

InstanceAdaptor::InstanceAdaptor(QObject *object, Commands &commands)
    : QDBusAbstractAdaptor(object), m_commands(commands)
{}

void InstanceAdaptor::Open(const QList<QByteArray> &paths)
{
    OpenAndActivate(paths, QString());
}

void InstanceAdaptor::OpenAndActivate(const QList<QByteArray> &paths,
                                      const QString &activationToken)
{
    QStringList names;
    for (const QByteArray &path : paths) {
        // Only absolute names mean the same file in both processes.
        if (path.startsWith('/') && !path.contains('\0'))
            names.append(fromFileSystemName(path));
    }
    // openPaths raises the window, also when there is nothing to open; the
    // token goes first, while the compositor still takes it.
    const QByteArray token = activationToken.toUtf8();
    QTimer::singleShot(0, this, [this, names, token] {
        if (!token.isEmpty())
            m_commands.raiseWindow(token);
        m_commands.openPaths(names);
    });
}

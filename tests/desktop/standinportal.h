#pragma once
// A stand-in for xdg-desktop-portal's Inhibit interface on a test bus: every
// Inhibit call and every Close of its request is recorded, so a test can see
// what the player asked for and when it let go. UI thread only.
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class StandInRequest : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")
public:
    StandInRequest(QString path, QStringList &log, QObject *parent)
        : QObject(parent), m_path(std::move(path)), m_log(log)
    {}
public slots:
    Q_SCRIPTABLE void Close()
    {
        m_log.append(QStringLiteral("close %1").arg(m_path));
        emit logged(m_log.last());
    }
signals:
    void logged(const QString &line);

private:
    QString m_path;
    QStringList &m_log;
};

class StandInPortal : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Inhibit")
public:
    explicit StandInPortal(const QDBusConnection &bus, QObject *parent = nullptr)
        : QObject(parent), m_bus(bus)
    {}

    // Serves org.freedesktop.portal.Desktop on the bus; false when taken.
    bool serve()
    {
        return m_bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this,
                                    QDBusConnection::ExportScriptableSlots) &&
               m_bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }

    // "inhibit flags=4 reason=..." and "close /path" lines, in order.
    QStringList log;

public slots:
    Q_SCRIPTABLE QDBusObjectPath Inhibit(const QString &window, uint flags,
                                         const QVariantMap &options)
    {
        Q_UNUSED(window);
        const QString path =
            QStringLiteral("/org/freedesktop/portal/desktop/request/vexa/%1").arg(++m_requests);
        auto *request = new StandInRequest(path, log, this);
        connect(request, &StandInRequest::logged, this, &StandInPortal::logged);
        m_bus.registerObject(path, request, QDBusConnection::ExportScriptableSlots);
        log.append(QStringLiteral("inhibit flags=%1 reason=%2")
                       .arg(flags)
                       .arg(options.value(QStringLiteral("reason")).toString()));
        emit logged(log.last());
        return QDBusObjectPath(path);
    }

signals:
    void logged(const QString &line);

private:
    QDBusConnection m_bus;
    int m_requests = 0;
};

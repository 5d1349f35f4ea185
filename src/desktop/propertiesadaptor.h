#pragma once
// org.freedesktop.DBus.Properties on the player's object, answered here
// rather than by QtDBus. QtDBus converts a value of the wrong type where it
// can (the text "0.5" would set a double) and otherwise answers
// org.freedesktop.DBus.Error.InternalError and prints a warning on standard
// error, once per call. Here Set takes a value only in the property's own
// D-Bus type and answers anything else with InvalidArgs, silently; Get and
// GetAll read the same properties of the object's other adaptors that QtDBus
// reads.
//
// QtDBus hands a call to the object's adaptor for the call's interface
// before its own handling of the standard interfaces, so an adaptor that
// names this interface receives these calls. It adds nothing to the
// introspection data, which lists the interface already. UI thread only.
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariantMap>

class PropertiesAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.DBus.Properties")
    Q_CLASSINFO("D-Bus Introspection", "")

public:
    // object: the exported object, whose other adaptors hold the properties.
    PropertiesAdaptor(QObject *object, const QDBusConnection &bus);

public slots:
    QDBusVariant Get(const QString &interface_name, const QString &property_name,
                     const QDBusMessage &message);
    QVariantMap GetAll(const QString &interface_name, const QDBusMessage &message);
    void Set(const QString &interface_name, const QString &property_name, const QDBusVariant &value,
             const QDBusMessage &message);

private:
    // The adaptor of interface, or with an empty interface the first that
    // has the property; nullptr when there is none.
    QObject *adaptorFor(const QString &interface, const QByteArray &property) const;
    void refuse(const QDBusMessage &message, const QString &error, const QString &text);

    QDBusConnection m_bus;
};

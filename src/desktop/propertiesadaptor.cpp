/*
 * Answers Get, GetAll and Set by searching the parent object's child adaptors and using their Qt
 * properties through the meta-object. Get and Set follow the same path: adaptorFor() picks the
 * adaptor, the property index is checked, exported() confirms a D-Bus type, and refuse() sends the
 * error if a step fails. An empty interface name matches across the adaptors instead of naming
 * one.
 */
#include "propertiesadaptor.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QMetaProperty>

namespace {

const char kInterfaceInfo[] = "D-Bus Interface";

QString interfaceOf(const QObject *adaptor)
{
    const QMetaObject *mo = adaptor->metaObject();
    // An adaptor without this class info yields an empty string, which cannot equal the non-empty
    // names it is compared with.
    const int i = mo->indexOfClassInfo(kInterfaceInfo);
    return i < 0 ? QString() : QString::fromLatin1(mo->classInfo(i).value());
}

// A property that has a D-Bus type and can be read, as QtDBus exports it.
bool exported(const QMetaProperty &p)
{
    return p.isReadable() && p.metaType().isValid() &&
           QDBusMetaType::typeToSignature(p.metaType()) != nullptr;
}

// The D-Bus signature of a value as it came off the bus: basic types and
// the containers QtDBus knows arrive as Qt values, anything else as a
// QDBusArgument.
QByteArray signatureOf(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QDBusArgument>())
        return value.value<QDBusArgument>().currentSignature().toLatin1();
    const char *s = QDBusMetaType::typeToSignature(value.metaType());
    return s ? QByteArray(s) : QByteArray();
}

} // namespace

PropertiesAdaptor::PropertiesAdaptor(QObject *object, const QDBusConnection &bus)
    : QDBusAbstractAdaptor(object), m_bus(bus)
{}

QObject *PropertiesAdaptor::adaptorFor(const QString &interface, const QByteArray &property) const
{
    // Qt adaptors are children of the object they serve, so this list finds a new adaptor without
    // any registration here.
    for (QObject *child : parent()->children()) {
        auto *adaptor = qobject_cast<QDBusAbstractAdaptor *>(child);
        if (!adaptor || adaptor == this)
            continue;
        // For a named interface the property is not looked at, which lets the callers tell an
        // unknown interface from an unknown property.
        if (interface.isEmpty() ? adaptor->metaObject()->indexOfProperty(property) >= 0
                                : interfaceOf(adaptor) == interface)
            return adaptor;
    }
    return nullptr;
}

void PropertiesAdaptor::refuse(const QDBusMessage &message, const QString &error,
                               const QString &text)
{
    // Suppresses the automatic reply, so the empty value a slot returns after refusing is not
    // sent. Callers must return without refusing the same message twice.
    message.setDelayedReply(true);
    m_bus.send(message.createErrorReply(error, text));
}

QDBusVariant PropertiesAdaptor::Get(const QString &interface_name, const QString &property_name,
                                    const QDBusMessage &message)
{
    const QByteArray name = property_name.toUtf8();
    QObject *adaptor = adaptorFor(interface_name, name);
    if (!adaptor && !interface_name.isEmpty()) {
        refuse(message, QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"),
               QStringLiteral("no interface %1 here").arg(interface_name));
        return {};
    }
    const int i = adaptor ? adaptor->metaObject()->indexOfProperty(name) : -1;
    // QObject's own properties, such as objectName, come first in the index order and are hidden
    // by this bound. It also catches -1, and so stops a null adaptor from being dereferenced in
    // the second half.
    if (i < QObject::staticMetaObject.propertyCount() ||
        !exported(adaptor->metaObject()->property(i))) {
        refuse(message, QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"),
               QStringLiteral("no property %1 here").arg(property_name));
        return {};
    }
    return QDBusVariant(adaptor->metaObject()->property(i).read(adaptor));
}

QVariantMap PropertiesAdaptor::GetAll(const QString &interface_name, const QDBusMessage &message)
{
    QVariantMap all;
    bool found = false;
    for (QObject *child : parent()->children()) {
        auto *adaptor = qobject_cast<QDBusAbstractAdaptor *>(child);
        if (!adaptor || adaptor == this ||
            (!interface_name.isEmpty() && interfaceOf(adaptor) != interface_name))
            continue;
        // Set before looking at properties: a known interface with nothing to export answers with
        // an empty map, not an error.
        found = true;
        const QMetaObject *mo = adaptor->metaObject();
        for (int i = QObject::staticMetaObject.propertyCount(); i < mo->propertyCount(); ++i) {
            const QMetaProperty p = mo->property(i);
            if (exported(p))
                all.insert(QString::fromLatin1(p.name()), p.read(adaptor));
        }
    }
    if (!found && !interface_name.isEmpty())
        refuse(message, QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"),
               QStringLiteral("no interface %1 here").arg(interface_name));
    return all;
}

void PropertiesAdaptor::Set(const QString &interface_name, const QString &property_name,
                            const QDBusVariant &value, const QDBusMessage &message)
{
    const QByteArray name = property_name.toUtf8();
    QObject *adaptor = adaptorFor(interface_name, name);
    if (!adaptor && !interface_name.isEmpty()) {
        refuse(message, QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"),
               QStringLiteral("no interface %1 here").arg(interface_name));
        return;
    }
    const int i = adaptor ? adaptor->metaObject()->indexOfProperty(name) : -1;
    if (i < QObject::staticMetaObject.propertyCount() ||
        !exported(adaptor->metaObject()->property(i))) {
        refuse(message, QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"),
               QStringLiteral("no property %1 here").arg(property_name));
        return;
    }
    const QMetaProperty p = adaptor->metaObject()->property(i);
    // Tested before the value's type, so writing a read-only property gets this error whatever
    // value was sent.
    if (!p.isWritable()) {
        refuse(message, QStringLiteral("org.freedesktop.DBus.Error.PropertyReadOnly"),
               QStringLiteral("%1 is read-only").arg(property_name));
        return;
    }
    // Only the property's own type: no conversion from another.
    QVariant v = value.variant();
    const QByteArray wanted = QDBusMetaType::typeToSignature(p.metaType());
    // The text "0.5" sent to a double property has signature "s" where "d" is wanted, and is
    // refused.
    bool ok = signatureOf(v) == wanted;
    if (ok && v.metaType() == QMetaType::fromType<QDBusArgument>()) {
        // demarshall() writes into existing storage, so the variant must already hold a default
        // value of the property's type.
        QVariant out{p.metaType()};
        ok = QDBusMetaType::demarshall(v.value<QDBusArgument>(), p.metaType(), out.data());
        v = out;
    }
    // Equal signatures need not mean equal C++ types, and QMetaProperty::write would convert
    // between them, so the types are compared as well. The write comes last and runs only when the
    // earlier tests pass.
    if (!ok || v.metaType() != p.metaType() || !p.write(adaptor, v))
        refuse(message, QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
               QStringLiteral("%1 takes a value of type %2")
                   .arg(property_name, QString::fromLatin1(wanted)));
}

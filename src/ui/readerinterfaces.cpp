/*
 * Gives Qt's accessibility layer its own interfaces for two kinds of marked menu bar action and
 * for the seek bar. Marking stores a number as a dynamic property on the action; when Qt asks for
 * an interface, the factory reads that number and picks the class. The interfaces keep no copy of
 * text, position or value, but ask the action, its bar or the slider at each call. Each public
 * function installs the factory first, so their order does not matter.
 */
#include "ui/readerinterfaces.h"

#include "playback/timetext.h"
#include "ui/seekslider.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QMenuBar>
#include <QPointer>
#include <QVariant>

namespace {

// Which of the menu bar's items an action is, for the interface factory.
const char *const kKindProperty = "vexaReaderKind";
// Starts at 1 because an action without the property reads as 0, which must match no kind.
enum class Kind
{
    Spacer = 1,
    TimeDisplay = 2
};

// The first menu bar the action has been added to, or null when it is in none; the interface then
// counts as invalid.
QMenuBar *barOf(QAction *action)
{
    for (QObject *o : action->associatedObjects())
        if (auto *bar = qobject_cast<QMenuBar *>(o))
            return bar;
    return nullptr;
}

// An item of the menu bar that is no command: nothing to press, no popup.
class BarItemInterface : public QAccessibleInterface
{
public:
    BarItemInterface(QAction *action, Kind kind) : m_action(action), m_kind(kind) {}

    bool isValid() const override { return m_action && barOf(m_action); }
    QObject *object() const override { return m_action; }
    QAccessibleInterface *parent() const override
    {
        QMenuBar *bar = m_action ? barOf(m_action) : nullptr;
        return bar ? QAccessible::queryAccessibleInterface(bar) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString &) override {}

    QString text(QAccessible::Text t) const override
    {
        if (m_kind == Kind::TimeDisplay && t == QAccessible::Name && m_action)
            return QStringLiteral("再生時間 ") + m_action->text();
        return QString();
    }

    QAccessible::Role role() const override
    {
        return m_kind == Kind::Spacer ? QAccessible::Separator : QAccessible::MenuItem;
    }

    QAccessible::State state() const override
    {
        // The time display has the focus while the bar highlights it. The spacer is reported as
        // disabled and never as focused.
        QAccessible::State s;
        QMenuBar *bar = m_action ? barOf(m_action) : nullptr;
        if (!bar || !bar->isVisible() || !m_action->isVisible())
            s.invisible = true;
        if (m_kind == Kind::Spacer)
            s.disabled = true;
        else if (bar && bar->activeAction() == m_action)
            s.focused = true;
        return s;
    }

    QRect rect() const override
    {
        QMenuBar *bar = m_action ? barOf(m_action) : nullptr;
        if (!bar)
            return QRect();
        // The bar gives the item's place in its own coordinates; readers expect screen
        // coordinates.
        return bar->actionGeometry(m_action).translated(bar->mapToGlobal(QPoint(0, 0)));
    }

private:
    // Qt can hold the interface longer than the action lives. The pointer then turns null, which
    // the methods check before using it.
    QPointer<QAction> m_action;
    Kind m_kind;
};

class SeekBarInterface : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit SeekBarInterface(SeekSlider *bar) : QAccessibleWidget(bar, QAccessible::Slider) {}

    void *interface_cast(QAccessible::InterfaceType t) override
    {
        // The value interface is the second base class, so the pointer must be converted to it
        // before it becomes a void pointer; the caller casts it straight back to that type.
        if (t == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Description) {
            if (!bar()->hasLength())
                return QStringLiteral("曲が読み込まれていません");
            return timeText(bar()->value()) + QLatin1Char('/') + timeText(bar()->maximum());
        }
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return bar()->hasLength() ? bar()->value() : 0; }
    void setCurrentValue(const QVariant &value) override
    {
        // Without a track length a value set by a reader is dropped, as it would only move the bar
        // within the placeholder range.
        if (bar()->hasLength())
            bar()->setValue(value.toInt());
    }
    QVariant maximumValue() const override { return bar()->hasLength() ? bar()->maximum() : 0; }
    QVariant minimumValue() const override { return bar()->hasLength() ? bar()->minimum() : 0; }
    QVariant minimumStepSize() const override { return bar()->singleStep(); }

    // A step as the keyboard's arrow keys make it.
    QStringList actionNames() const override
    {
        return QAccessibleWidget::actionNames() << QAccessibleActionInterface::increaseAction()
                                                << QAccessibleActionInterface::decreaseAction();
    }
    void doAction(const QString &name) override
    {
        // Goes through the slider's own step action, which moves by singleStep, stays within the
        // range and emits actionTriggered as a key press does.
        if (name == QAccessibleActionInterface::increaseAction())
            bar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        else if (name == QAccessibleActionInterface::decreaseAction())
            bar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
        else
            QAccessibleWidget::doAction(name);
    }

private:
    SeekSlider *bar() const { return static_cast<SeekSlider *>(widget()); }
};

QAccessibleInterface *factory(const QString &key, QObject *object)
{
    // Qt calls this with the class names of the object, from the most derived upwards, so the
    // casts below fit the key. Null leaves the object to Qt's standard handling, as for an
    // unmarked action.
    if (key == QLatin1String("QAction")) {
        const int kind = object->property(kKindProperty).toInt();
        if (kind == int(Kind::Spacer) || kind == int(Kind::TimeDisplay))
            return new BarItemInterface(static_cast<QAction *>(object), Kind(kind));
        return nullptr;
    }
    if (key == QLatin1String("SeekSlider"))
        return new SeekBarInterface(static_cast<SeekSlider *>(object));
    return nullptr;
}

void installFactory()
{
    // The initialiser of a static local runs once, however many of the public functions are
    // called.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

} // namespace

void ReaderInterfaces::markSpacer(QAction *spacer)
{
    installFactory();
    // Must be set before a reader first asks about the action: Qt caches the interface it gets
    // then and does not consult the factory again.
    spacer->setProperty(kKindProperty, int(Kind::Spacer));
}

void ReaderInterfaces::markTimeDisplay(QAction *timeDisplay)
{
    installFactory();
    timeDisplay->setProperty(kKindProperty, int(Kind::TimeDisplay));
}

void ReaderInterfaces::useSeekBarInterface()
{
    installFactory();
}

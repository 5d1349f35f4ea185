#include "ui/timemenubar.h"

#include <QActionEvent>
#include <QFontMetrics>
#include <QIcon>
#include <QStyle>
#include <QStyleOptionMenuItem>

TimeMenuBar::TimeMenuBar(QWidget *parent) : QMenuBar(parent) {}

void TimeMenuBar::setTimeDisplay(QAction *timeDisplay)
{
    m_timeDisplay = timeDisplay;
    // The next change goes through the full layout, which then holds for it.
    m_laidOut = Look();
    m_laidOutSize = QSize();
}

void TimeMenuBar::changeEvent(QEvent *event)
{
    // The bar's font or style measures the item anew.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        m_laidOutSize = QSize();
    QMenuBar::changeEvent(event);
}

TimeMenuBar::Look TimeMenuBar::lookOf(const QAction *action)
{
    Look look;
    look.text = action->text();
    look.font = action->font();
    look.icon = action->icon().cacheKey();
    look.visible = action->isVisible();
    look.enabled = action->isEnabled();
    look.checkable = action->isCheckable();
    look.checked = action->isChecked();
    return look;
}

bool TimeMenuBar::onlyTextChanged(const Look &now) const
{
    Look before = m_laidOut;
    before.text = now.text;
    return before == now && now.text != m_laidOut.text;
}

QSize TimeMenuBar::itemSize(const QString &text)
{
    QStyleOptionMenuItem option;
    initStyleOption(&option, m_timeDisplay);
    option.text = text;
    const QFontMetrics metrics = m_timeDisplay->font().resolveMask() != 0
                                     ? QFontMetrics(m_timeDisplay->font())
                                     : fontMetrics();
    return style()->sizeFromContents(QStyle::CT_MenuBarItem, &option,
                                     metrics.size(Qt::TextShowMnemonic, text), this);
}

void TimeMenuBar::actionEvent(QActionEvent *event)
{
    if (m_timeDisplay && event->type() == QEvent::ActionChanged &&
        event->action() == m_timeDisplay && isVisible() && !isNativeMenuBar()) {
        const Look now = lookOf(m_timeDisplay);
        const QRect shown = actionGeometry(m_timeDisplay);
        // Only the text changed, the item is in the bar (not behind the
        // overflow button), no mnemonic came or went, and the new text takes
        // the room of the old: the layout stands, only the item is drawn anew.
        if (onlyTextChanged(now) && !shown.isEmpty() && !now.text.contains(QLatin1Char('&')) &&
            !m_laidOut.text.contains(QLatin1Char('&'))) {
            // The text shown was measured when it came: once a second is
            // one measure, not two.
            if (!m_laidOutSize.isValid())
                m_laidOutSize = itemSize(m_laidOut.text);
            const QSize size = itemSize(now.text);
            if (size == m_laidOutSize) {
                m_laidOut = now;
                update(shown);
                return;
            }
        }
    }
    QMenuBar::actionEvent(event);
    if (m_timeDisplay)
        m_laidOut = lookOf(m_timeDisplay);
    m_laidOutSize = QSize();
}

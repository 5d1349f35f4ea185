#include "ui/form3.h"

#include "lists/playerhooks.h"
#include "lists/tracklist.h"
#include "platform/legacytext.h"
#include "platform/runerror.h"
#include "platform/twips.h"
#include "platform/windowplacement.h"
#include "ui/abouticons.h"
#include "ui/tracklistview.h"

#include <QKeyEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QShowEvent>

Form3::Form3(TrackLists &lists, PlayerHooks &player, Form3State &state, QWidget *owner)
    : QDialog(owner, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      m_lists(lists), m_player(player), m_state(state)
{
    setWindowTitle(QStringLiteral("Form3"));
    setWindowIcon(programWindowIcon(owner));
    setSizeGripEnabled(false);

    m_list = new TrackListView(this);
    m_list->setGeometry(twipsRect(0, 0, 4395, 3735));
    // Named for screen readers as the menu item that opens it.
    m_list->setAccessibleName(QStringLiteral("再生リスト"));
    // Client area 5070 x 4905 twips, its top-left corner at (3615, 1980).
    setGeometry(twipsRect(3615, 1980, 5070, 4905));
    // Moved in (and made smaller) where the screen's usable area ends sooner.
    WindowPlacement::keepOnScreenWhenShown(this, WindowPlacement::Fit::MoveAndShrink);

    // Rows 1..count, each path as it is shown; the current entry is selected
    // only when it is listed.
    const int32_t count = m_lists.lngQueueCount();
    QStringList rows;
    try {
        for (int32_t i = 1; i <= count; ++i)
            rows.append(shownPath(m_lists.strQueue.read(i)));
    } catch (const RunError &) {
        // A count outside the list's range: show the rows that exist.
    }
    m_list->addRows(rows);
    const int32_t current = m_lists.lngQueueIndex;
    if (current >= 1 && current <= count && current <= m_list->topLevelItemCount()) {
        m_list->selectRow(current);
        m_currentRow = current;
    }

    connect(m_list, &TrackListView::ItemClick, this, &Form3::ListView1_ItemClick);
    connect(m_list, &TrackListView::DblClick, this, &Form3::ListView1_DblClick);
}

void Form3::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    m_list->setGeometry(0, 0, width(), height());
}

void Form3::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_scrolledToCurrent || event->spontaneous())
        return;
    m_scrolledToCurrent = true;
    // Once the window is placed (keepOnScreenWhenShown moves it, or makes it
    // smaller, in a call queued before this one), so that the row is in view
    // at the size the window opens with.
    QMetaObject::invokeMethod(this, &Form3::scrollToCurrent, Qt::QueuedConnection);
}

void Form3::scrollToCurrent()
{
    QTreeWidgetItem *item = m_currentRow ? m_list->topLevelItem(m_currentRow - 1) : nullptr;
    if (!item)
        return;
    // Up or down only: the paths stay shown from their start, though the
    // column is wider than the list.
    QScrollBar *across = m_list->horizontalScrollBar();
    const int left = across->value();
    m_list->scrollToItem(item, QAbstractItemView::PositionAtCenter);
    across->setValue(left);
}

void Form3::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!enter || (event->modifiers() & ~Qt::KeypadModifier) != 0) {
        QDialog::keyPressEvent(event);
        return;
    }
    // The row the keyboard is on, as a double-click on it: it becomes the
    // clicked row, then is chosen. With no row selected nothing happens.
    const QList<int> selected = m_list->selectedRows();
    if (selected.size() != 1)
        return;
    ListView1_ItemClick(selected.first());
    ListView1_DblClick();
}

void Form3::ListView1_ItemClick(int32_t index)
{
    m_state.lngClickedIndex = index;
}

void Form3::ListView1_DblClick()
{
    const int32_t chosen = m_state.lngClickedIndex;
    // Nothing clicked since start-up, or a row clicked in an earlier showing
    // that this queue no longer has: there is nothing to choose.
    if (chosen < 1 || chosen > m_list->topLevelItemCount())
        return;
    // An event handler lets nothing escape: a failure ends the choice here
    // and the window stays open.
    try {
        QString strFileName = m_lists.strQueue.read(chosen);
        m_player.Mp3FileOpen(strFileName);
        m_lists.lngQueueIndex = chosen;
    } catch (...) {
        return;
    }
    accept();
}

void showQueueWindow(QWidget *owner, TrackLists &lists, PlayerHooks &player, Form3State &state)
{
    Form3 form(lists, player, state, owner);
    form.exec();
}

void runQueueWindowCommand(QWidget *owner, TrackLists &lists, PlayerHooks &player,
                           Form3State &state)
{
    showQueueWindow(owner, lists, player, state);
    player.Command1_Click(0);
}

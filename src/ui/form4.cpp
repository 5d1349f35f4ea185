#include "ui/form4.h"

#include "lists/tracklist.h"
#include "platform/legacytext.h"
#include "platform/twips.h"
#include "platform/windowplacement.h"
#include "ui/abouticons.h"
#include "ui/tracklistview.h"

#include <QResizeEvent>

Form4::Form4(const TrackLists &lists, QWidget *owner)
    : QDialog(owner, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("Form4"));
    setWindowIcon(programWindowIcon(owner));

    m_list = new TrackListView(this);
    m_list->setGeometry(twipsRect(0, 0, 4395, 3735));
    // Named for screen readers as the menu item that opens it.
    m_list->setAccessibleName(QStringLiteral("プレイリスト"));
    // Client area 6345 x 4365 twips, its top-left corner at (1860, 1980).
    setGeometry(twipsRect(1860, 1980, 6345, 4365));
    // Moved in (and made smaller) where the screen's usable area ends sooner.
    WindowPlacement::keepOnScreenWhenShown(this, WindowPlacement::Fit::MoveAndShrink);

    // Each path as it is shown. The rows read before a failure stay listed;
    // the selection step runs.
    QStringList rows;
    try {
        const int32_t count = lists.lngPlaylistCount();
        for (int32_t i = 1; i <= count; ++i)
            rows.append(shownPath(lists.strPlaylist.read(i)));
    } catch (...) {
    }
    m_list->addRows(rows);
    // The last row; with no rows there is nothing to select.
    m_list->selectRow(m_list->topLevelItemCount());
}

void Form4::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    m_list->setGeometry(0, 0, width(), height());
}

void showPlaylistWindow(QWidget *owner, const TrackLists &lists)
{
    Form4 form(lists, owner);
    form.exec();
}

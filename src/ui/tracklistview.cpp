#include "ui/tracklistview.h"

#include "platform/twips.h"

#include <QHeaderView>
#include <QMouseEvent>

namespace {

// A row as a screen reader reads it: the file's name first (a whole path
// read aloud at every row would begin each with the same folders), then the
// full path as its description. Worked out only when asked for: rows are
// many, readers few.
class TrackRow : public QTreeWidgetItem
{
public:
    explicit TrackRow(const QString &text) : QTreeWidgetItem(QStringList{text}) {}

    QVariant data(int column, int role) const override
    {
        if (column == 0 && role == Qt::AccessibleTextRole) {
            const QString path = text(0);
            return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        }
        if (column == 0 && role == Qt::AccessibleDescriptionRole)
            return text(0);
        return QTreeWidgetItem::data(column, role);
    }
};

} // namespace

TrackListView::TrackListView(QWidget *parent) : QTreeWidget(parent)
{
    setColumnCount(1);
    setHeaderLabels({QStringLiteral("ファイル名")});
    setColumnWidth(0, twipsToPixels(kColumnTwips));
    // The column keeps its width when the list is resized.
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    // Lets the view take one row's height for all rows instead of measuring each.
    setUniformRowHeights(true);
    setSortingEnabled(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAllColumnsShowFocus(true);

    connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item, int) {
        emit ItemClick(static_cast<int32_t>(indexOfTopLevelItem(item) + 1));
    });
}

void TrackListView::addRows(const QStringList &texts)
{
    // One insertion for all rows: the view lays itself out once, not per row.
    QList<QTreeWidgetItem *> items;
    items.reserve(texts.size());
    for (const QString &text : texts) {
        auto *item = new TrackRow(text);
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren);
        items.append(item);
    }
    addTopLevelItems(items);
}

void TrackListView::selectRow(int i)
{
    // Row 3 is item 2. An i of 0, as the row count of an empty list gives, asks for item -1 and
    // gets null, so the selection stays as it was.
    QTreeWidgetItem *item = topLevelItem(i - 1);
    if (!item)
        return;
    // Current first, with no scrolling while hidden and no selection change,
    // then the selection itself.
    const bool scroll = hasAutoScroll();
    setAutoScroll(false);
    selectionModel()->setCurrentIndex(indexFromItem(item), QItemSelectionModel::NoUpdate);
    setAutoScroll(scroll);
    clearSelection();
    item->setSelected(true);
}

QList<int> TrackListView::selectedRows() const
{
    QList<int> rows;
    for (QTreeWidgetItem *item : selectedItems())
        rows.append(indexOfTopLevelItem(item) + 1);
    // selectedItems() promises no row order, so the numbers are put in ascending order here.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TrackListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    QTreeWidget::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        emit DblClick();
}

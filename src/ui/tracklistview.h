#pragma once
// The list of the queue and playlist windows: report view with one column
// "ファイル名" 5000 twips wide, one row per entry, row i standing for entry i.
// Rows are never sorted and never edited in place. UI thread only.
#include <cstdint>
#include <QTreeWidget>

class TrackList;

class TrackListView : public QTreeWidget
{
    Q_OBJECT

public:
    static constexpr int kColumnTwips = 5000;

    explicit TrackListView(QWidget *parent = nullptr);

    // Adds one row per text, in order, after the rows already there.
    void addRows(const QStringList &texts);
    // Row i (1-based) becomes the only selected row. Does not scroll.
    void selectRow(int i);
    // 1-based numbers of the selected rows.
    QList<int> selectedRows() const;

signals:
    // A row was clicked with the mouse; index is its 1-based number.
    void ItemClick(int32_t index);
    // The list was double-clicked anywhere in its rows area, on a row or not.
    void DblClick();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
};

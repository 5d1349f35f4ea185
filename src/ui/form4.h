#pragma once
// The playlist window: lists the playlist with its last entry selected. It
// only shows the list; nothing in it changes the playlist. Modal. UI thread
// only.
#include <QDialog>

class TrackListView;
struct TrackLists;

class Form4 : public QDialog
{
    Q_OBJECT

public:
    // Builds the list from the store (the window's Load), each step with
    // errors ignored: a step that fails is abandoned and the next one runs.
    explicit Form4(const TrackLists &lists, QWidget *owner = nullptr);

    TrackListView *ListView1() const { return m_list; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    TrackListView *m_list = nullptr;
};

// The menu command "プレイリスト(&P)": shows the playlist window modally over
// owner and returns once it has closed.
void showPlaylistWindow(QWidget *owner, const TrackLists &lists);

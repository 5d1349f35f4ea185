#pragma once
// The queue window: lists the play queue with the current entry selected and
// opens scrolled to it; a double-click loads the entry last clicked and
// closes the window, when that row is listed (a row clicked in an earlier
// showing may be gone). Enter on the selected row chooses it as a
// double-click on it does. Modal. UI thread only.
#include <cstdint>
#include <QDialog>

class PlayerHooks;
class TrackListView;
struct TrackLists;

// What the queue window keeps for the whole run, across its showings: the
// row last clicked. Owned by whoever owns the track lists store.
struct Form3State
{
    int32_t lngClickedIndex = 0; // 1-based row number; 0 until a row is clicked
};

class Form3 : public QDialog
{
    Q_OBJECT

public:
    // Builds the list from the store (the window's Load). lists, player and
    // state must outlive the window.
    Form3(TrackLists &lists, PlayerHooks &player, Form3State &state, QWidget *owner = nullptr);

    TrackListView *ListView1() const { return m_list; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    // Enter and Return from the list, which passes them on.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void ListView1_ItemClick(int32_t index);
    void ListView1_DblClick();
    void scrollToCurrent();

    TrackLists &m_lists;
    PlayerHooks &m_player;
    Form3State &m_state;
    TrackListView *m_list = nullptr;
    int32_t m_currentRow = 0; // the row selected as the current entry; 0: none
    bool m_scrolledToCurrent = false;
};

// Shows the queue window modally over owner and returns once it has closed.
void showQueueWindow(QWidget *owner, TrackLists &lists, PlayerHooks &player, Form3State &state);

// The menu command "再生リスト(&L)": shows the queue window modally, then runs
// the transport command with action 0 (play) however the window was closed.
// Errors of the transport command travel to the caller.
void runQueueWindowCommand(QWidget *owner, TrackLists &lists, PlayerHooks &player,
                           Form3State &state);

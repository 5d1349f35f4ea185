#pragma once
// The controls of the main window that the player operations read and write.
// The window owns them; the player only keeps these pointers. Tests build the
// same controls without a window.
#include <array>
#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAction>
#include <QTimer>
#include <QWidget>

struct PlayerControls
{
    QWidget *Form1 = nullptr;                       // caption: the loaded path
    QAbstractSlider *Slider1 = nullptr;             // seek bar, whole seconds
    QAbstractSlider *Slider2 = nullptr;             // volume, 0..100
    std::array<QAbstractButton *, 5> Command1 = {}; // play, pause, stop, previous, next
    QAbstractButton *Command2 = nullptr;            // add to playlist, then next
    QTimer *Timer1 = nullptr;                       // progress tick, 100 ms
    QAction *menu_nowtime = nullptr;                // time display in the menu bar
};

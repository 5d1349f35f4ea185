#pragma once
// The controls the player drives, on a plain shown window instead of the
// main window: seek bar 0..1, volume 0..100 at 50, the five transport buttons
// named play, pause, stop, previous, next, the add button named add, the
// 100 ms tick and the time display.
#include "playback/playercontrols.h"

#include <array>
#include <QAction>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QWidget>

struct PlayerWindow
{
    QWidget window;
    QSlider *slider1 = new QSlider(Qt::Horizontal, &window);
    QSlider *slider2 = new QSlider(Qt::Horizontal, &window);
    std::array<QPushButton *, 5> command1 = {};
    QPushButton *command2 = new QPushButton(&window);
    QTimer timer;
    QAction nowtime;

    PlayerWindow()
    {
        window.setObjectName(QStringLiteral("window"));
        slider1->setRange(0, 1);
        slider2->setRange(0, 100);
        slider2->setValue(50);
        const char *names[] = {"play", "pause", "stop", "previous", "next"};
        for (size_t i = 0; i < command1.size(); ++i) {
            command1[i] = new QPushButton(&window);
            command1[i]->setObjectName(QLatin1String(names[i]));
        }
        command2->setObjectName(QStringLiteral("add"));
        timer.setInterval(100);
        nowtime.setText(QStringLiteral("##:##/##:##"));
        window.show();
    }

    PlayerControls controls()
    {
        PlayerControls c;
        c.Form1 = &window;
        c.Slider1 = slider1;
        c.Slider2 = slider2;
        for (size_t i = 0; i < command1.size(); ++i)
            c.Command1[i] = command1[i];
        c.Command2 = command2;
        c.Timer1 = &timer;
        c.menu_nowtime = &nowtime;
        return c;
    }
};

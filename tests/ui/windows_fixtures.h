#pragma once
// Shared by the list-window tests: helpers that drive a modal window from
// inside its own event loop (the scripted player is the common one).
#include "common/scriptedplayer.h"
#include "lists/tracklist.h"

#include <functional>
#include <memory>
#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>
#include <stdexcept>
#include <vector>

// Runs act on the modal window once it shows; if it is still open 5 s later
// it is closed so that the test fails instead of hanging.
inline void whenModalShows(std::function<void(QWidget *)> act)
{
    auto *poll = new QTimer;
    poll->setInterval(5);
    auto tries = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, tries, act] {
        QWidget *w = QApplication::activeModalWidget();
        if (w && w->isVisible()) {
            poll->stop();
            poll->deleteLater();
            act(w);
            QPointer<QWidget> guard(w);
            QTimer::singleShot(5000, [guard] {
                if (guard && guard->isVisible()) {
                    qWarning("modal window left open by the test; closing it");
                    guard->close();
                }
            });
            return;
        }
        if (++*tries > 1000) {
            poll->stop();
            poll->deleteLater();
            qWarning("no modal window showed");
        }
    });
    poll->start();
}

// The centre of row (1-based) in the list's viewport.
inline QPoint rowPoint(QTreeWidget *list, int row)
{
    return list->visualItemRect(list->topLevelItem(row - 1)).center();
}

// A point of the list's rows area below its last row.
inline QPoint belowRows(QTreeWidget *list)
{
    return QPoint(10, list->viewport()->height() - 4);
}

inline void sendMouse(QWidget *target, QEvent::Type type, QPoint pos)
{
    const Qt::MouseButtons buttons =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent e(type, QPointF(pos), QPointF(target->mapToGlobal(pos)), Qt::LeftButton, buttons,
                  Qt::NoModifier);
    QApplication::sendEvent(target, &e);
}

// A click as the window system delivers it: press, release.
inline void clickAt(QTreeWidget *list, QPoint pos)
{
    sendMouse(list->viewport(), QEvent::MouseButtonPress, pos);
    sendMouse(list->viewport(), QEvent::MouseButtonRelease, pos);
}

// A double-click as the window system delivers it: press, release, double
// click, release. Its first half is an ordinary click.
inline void doubleClickAt(QTreeWidget *list, QPoint pos)
{
    clickAt(list, pos);
    sendMouse(list->viewport(), QEvent::MouseButtonDblClick, pos);
    sendMouse(list->viewport(), QEvent::MouseButtonRelease, pos);
}

inline void fillList(TrackList &list, const QStringList &entries)
{
    for (int i = 0; i < entries.size(); ++i)
        list.write(i + 1, entries.at(i));
    list.setCount(static_cast<int32_t>(entries.size()));
}

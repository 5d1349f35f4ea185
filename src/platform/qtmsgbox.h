#pragma once
// MsgBox on QMessageBox: the text, OK only, no icon, "Vexa" as caption.
#include "platform/msgbox.h"

class QWidget;

class QtMsgBox : public MsgBox
{
public:
    // parent: the window the box is modal to; nullptr: the active window.
    explicit QtMsgBox(QWidget *parent = nullptr) : m_parent(parent) {}

    // Modal; returns when the user has pressed OK or closed the box.
    void show(const QString &text) override;

private:
    QWidget *m_parent = nullptr;
};

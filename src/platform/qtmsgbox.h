#pragma once
// MsgBox on QMessageBox: the text, OK only, no icon, "Vexa" as caption.
#include "platform/msgbox.h"

class QtMsgBox : public MsgBox
{
public:
    // owner: the window the box is modal to (see setOwner).
    explicit QtMsgBox(QWidget *owner = nullptr) { setOwner(owner); }

    // Modal; returns when the user has pressed OK or closed the box.
    void show(const QString &text) override;
};

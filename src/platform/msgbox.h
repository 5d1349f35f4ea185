#pragma once
// Message boxes: the given text, OK only, no icon, the program's title as
// caption. Modal; UI thread only.
#include <QPointer>
#include <QString>
#include <QWidget>

class MsgBox
{
public:
    virtual ~MsgBox() = default;
    virtual void show(const QString &text) = 0;

    // The window the boxes are modal to and stay over: the main window sets
    // itself. None: they stand alone.
    void setOwner(QWidget *owner) { m_owner = owner; }
    QWidget *owner() const { return m_owner; }

private:
    QPointer<QWidget> m_owner;
};

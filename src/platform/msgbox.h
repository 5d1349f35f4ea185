#pragma once
// Message boxes: the given text, OK only, no icon, the program's title as
// caption. Modal; UI thread only.
#include <QString>

class MsgBox
{
public:
    virtual ~MsgBox() = default;
    virtual void show(const QString &text) = 0;
};

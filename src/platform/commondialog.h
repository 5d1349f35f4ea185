#pragma once
// The file open and save dialog of the main window. Its properties keep their
// values from one use to the next (FileName included), like a control's.
#include <cstdint>
#include <QPointer>
#include <QString>
#include <QWidget>

class CommonDialog
{
public:
    // Flag bits of Flags that this dialog honours.
    static constexpr int32_t OverwritePrompt = 0x2;
    static constexpr int32_t HideReadOnly = 0x4;
    static constexpr int32_t AllowMultiSelect = 0x200;
    static constexpr int32_t PathMustExist = 0x800;

    virtual ~CommonDialog() = default;

    // Modal; return once the user has chosen a file, FileName then holds its
    // full path. On cancel, throw RunError(RunError::Cancel) when CancelError is
    // set, else return with FileName unchanged. UI thread only.
    virtual void ShowOpen() = 0;
    virtual void ShowSave() = 0;

    // The window the dialogs are modal to and stay over: the main window
    // sets itself. None: they stand alone.
    void setOwner(QWidget *owner) { m_owner = owner; }
    QWidget *owner() const { return m_owner; }

    QString DefaultExt;
    QString Filter; // Windows form: "description|pattern|description|pattern|"
    int32_t Flags = 0;
    bool CancelError = false;
    QString InitDir;
    QString FileName;

private:
    QPointer<QWidget> m_owner;
};

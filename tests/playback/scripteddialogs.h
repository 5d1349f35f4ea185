#pragma once
// A common dialog that answers from a script, and a message box that records.
#include "platform/commondialog.h"
#include "platform/msgbox.h"
#include "platform/vberror.h"

#include <deque>
#include <optional>
#include <QString>
#include <QStringList>

class ScriptedCommonDialog : public CommonDialog
{
public:
    // One answer per use: a chosen path, or nullopt for cancel.
    std::deque<std::optional<QString>> answers;
    int opens = 0;
    int saves = 0;

    void ShowOpen() override
    {
        ++opens;
        answer();
    }
    void ShowSave() override
    {
        ++saves;
        answer();
    }

private:
    void answer()
    {
        std::optional<QString> a;
        if (!answers.empty()) {
            a = answers.front();
            answers.pop_front();
        }
        if (!a) {
            if (CancelError)
                throw VbError(VbError::Cancel, "cancelled");
            return;
        }
        FileName = *a;
    }
};

class RecordingMsgBox : public MsgBox
{
public:
    QStringList texts;
    void show(const QString &text) override { texts << text; }
};

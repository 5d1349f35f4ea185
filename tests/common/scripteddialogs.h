#pragma once
// Stand-ins for the modal seams, shared by every layer's tests: a file dialog
// that answers from a script, a message box, a folder chooser and a help
// viewer that record what they were asked.
#include "platform/commondialog.h"
#include "platform/folderbrowser.h"
#include "platform/helpviewer.h"
#include "platform/msgbox.h"
#include "platform/runerror.h"

#include <deque>
#include <optional>
#include <QString>
#include <QStringList>
#include <vector>

// Answers each ShowOpen/ShowSave with the next scripted path; nullopt, or an
// empty script, is the user cancelling. A cancel does what the real dialog
// does: throws RunError Cancel when CancelError is set, else returns with
// FileName unchanged. Records what the dialog carried each time it showed.
class ScriptedDialog : public CommonDialog
{
public:
    struct Shown
    {
        bool save = false;
        QString defaultExt;
        QString filter;
        QString fileNameBefore;
    };

    std::deque<std::optional<QString>> answers;
    std::vector<Shown> shown;
    int opens = 0;
    int saves = 0;

    void ShowOpen() override
    {
        ++opens;
        answer(false);
    }
    void ShowSave() override
    {
        ++saves;
        answer(true);
    }

private:
    void answer(bool save)
    {
        shown.push_back({save, DefaultExt, Filter, FileName});
        std::optional<QString> a;
        if (!answers.empty()) {
            a = answers.front();
            answers.pop_front();
        }
        if (!a) {
            if (CancelError)
                throw RunError(RunError::Cancel, "cancelled");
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

// Returns answer (empty: cancelled), or throws when fail is set; records the
// titles it was shown with.
class ScriptedBrowser : public FolderBrowser
{
public:
    QString answer;
    bool fail = false;
    QStringList titles;

    QString chooseFolder(const QString &title) override
    {
        titles << title;
        if (fail)
            throw RunError(RunError::FileIo, "browser failed");
        return answer;
    }
};

class RecordingHelpViewer : public HelpViewer
{
public:
    struct Request
    {
        QWidget *owner = nullptr;
        QString file;
    };
    std::vector<Request> requests;
    QStringList files;

    void showContents(QWidget *owner, const QString &helpFile) override
    {
        requests.push_back({owner, helpFile});
        files << helpFile;
    }
};

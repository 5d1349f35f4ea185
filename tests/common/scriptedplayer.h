#pragma once
// A player for the track-list commands and the list windows: records every
// call with the store's current entry and whether a modal window was up,
// answers loads as scripted.
#include "lists/playerhooks.h"
#include "lists/tracklist.h"

#include <functional>
#include <QApplication>
#include <QStringList>
#include <QWidget>
#include <stdexcept>
#include <vector>

class ScriptedPlayer : public PlayerHooks
{
public:
    struct Call
    {
        bool isOpen = false;    // Mp3FileOpen, else Command1_Click
        QString fileName;       // Mp3FileOpen's argument as passed in
        int16_t action = -1;    // Command1_Click's argument
        int32_t queueIndex = 0; // lngQueueIndex at the time (with a store)
        bool modalOpen = false; // a modal window was still showing
    };

    ScriptedPlayer() = default;
    explicit ScriptedPlayer(const TrackLists &lists) : m_lists(&lists) {}

    bool loadResult = true;
    bool throwOnOpen = false;
    std::function<void(QString &)> rewriteName; // what the load does to its argument
    std::function<void(int16_t)> onCommand;     // may throw
    std::vector<Call> calls;

    bool Mp3FileOpen(QString &strFileName) override
    {
        calls.push_back({true, strFileName, -1, queueIndex(), modalShowing()});
        if (throwOnOpen)
            throw std::runtime_error("scripted failure");
        if (rewriteName)
            rewriteName(strFileName);
        return loadResult;
    }

    void Command1_Click(int16_t Index) override
    {
        calls.push_back({false, {}, Index, queueIndex(), modalShowing()});
        if (onCommand)
            onCommand(Index);
    }

    // The calls as text: "open <name>", "command <index>".
    QStringList log() const
    {
        QStringList out;
        for (const Call &c : calls)
            out << (c.isOpen ? QStringLiteral("open ") + c.fileName
                             : QStringLiteral("command %1").arg(c.action));
        return out;
    }

    std::vector<Call> opens() const
    {
        std::vector<Call> out;
        for (const Call &c : calls)
            if (c.isOpen)
                out.push_back(c);
        return out;
    }

private:
    int32_t queueIndex() const { return m_lists ? m_lists->lngQueueIndex : 0; }
    static bool modalShowing()
    {
        QWidget *w = QApplication::activeModalWidget();
        return w && w->isVisible();
    }
    const TrackLists *m_lists = nullptr;
};

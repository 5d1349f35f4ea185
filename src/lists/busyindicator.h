#pragma once
// What the main window shows while a long step of a command runs on the UI
// thread without handling events, so that the window does not look frozen.
// UI thread only.

class BusyIndicator
{
public:
    virtual ~BusyIndicator() = default;

    // Shows the busy state at once, without handling any event (the step
    // that follows must not let other handlers run in the middle of it).
    virtual void begin() = 0;

    // Takes the busy state away again; called once after each begin.
    virtual void end() = 0;
};

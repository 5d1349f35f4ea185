#pragma once
// The busy indicator of the main window: the wait cursor over every window of
// the program, put up at once. On X11 Qt sends the cursor change to the
// display server straight away, so it shows although no event is handled
// while it is up. UI thread only.
#include "lists/busyindicator.h"

class BusyCursor : public BusyIndicator
{
public:
    BusyCursor() = default;
    ~BusyCursor() override;
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;

    // Pushes the wait cursor as the application's override cursor.
    void begin() override;
    // Pops it again; does nothing without a begin.
    void end() override;

private:
    int m_depth = 0;
};

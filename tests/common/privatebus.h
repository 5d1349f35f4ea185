#pragma once
// A private session bus (dbus-daemon) for a whole test program; address is
// empty when it did not start. It ends with the object.
#include "common/childprocess.h"

#include <chrono>
#include <QString>

class PrivateBus
{
public:
    PrivateBus()
    {
        if (m_daemon.start("dbus-daemon",
                           {"--session", "--nofork", "--nopidfile", "--print-address"}))
            address = QString::fromLocal8Bit(m_daemon.waitForLine(std::chrono::seconds(20)));
    }
    QString address;

private:
    ChildProcess m_daemon;
};

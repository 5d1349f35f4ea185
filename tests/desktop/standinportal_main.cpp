// The stand-in portal as a program for the end-to-end tests: serves on the
// session bus, prints "ready", then one line per call it receives.
#include "standinportal.h"

#include <cstdio>
#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    StandInPortal portal(QDBusConnection::sessionBus());
    QObject::connect(&portal, &StandInPortal::logged, [](const QString &line) {
        std::printf("%s\n", qPrintable(line));
        std::fflush(stdout);
    });
    if (!portal.serve()) {
        std::fprintf(stderr, "the portal's name is taken or there is no session bus\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

// Prints where the program looks for its help file, read the way the program
// reads it, so that the install test can start it through a link in an
// installed tree and see which folder Qt reports.
#include "platform/appinfo.h"
#include "ui/helpcontents.h"

#include <cstdio>
#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::printf("%s\n", qPrintable(helpFilePath(AppInfo::current().path)));
    return 0;
}

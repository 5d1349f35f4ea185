#pragma once
// What the program knows about itself: its folder, the base name of the
// running executable and its own version numbers (the CMake project version).
#include <QString>

struct AppInfo
{
    QString path;    // folder of the running executable, as Qt reports it
    QString exeName; // executable file name without folder and extension
    int major = 0;
    int minor = 0;
    int revision = 0;

    // The running program's values. Needs a QCoreApplication; UI thread.
    static AppInfo current();
};

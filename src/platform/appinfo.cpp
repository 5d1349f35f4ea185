#include "platform/appinfo.h"

#include <QCoreApplication>
#include <QFileInfo>

#if !defined(VEXA_VERSION_MAJOR) || !defined(VEXA_VERSION_MINOR) || !defined(VEXA_VERSION_PATCH)
#error "VEXA_VERSION_MAJOR, VEXA_VERSION_MINOR and VEXA_VERSION_PATCH must be defined by the build"
#endif

AppInfo AppInfo::current()
{
    AppInfo info;
    info.path = QCoreApplication::applicationDirPath();
    // completeBaseName drops only the last suffix, so "vexa.bin" shows as
    // "vexa" while a name without a dot is shown whole.
    info.exeName = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    info.major = VEXA_VERSION_MAJOR;
    info.minor = VEXA_VERSION_MINOR;
    info.revision = VEXA_VERSION_PATCH;
    return info;
}

/*
 * Joins the program folder and the help file's name into a path for the viewer; the shorter
 * overload takes the running program's folder.
 */
#include "ui/helpcontents.h"

#include "platform/appinfo.h"
#include "platform/helpviewer.h"

QString helpFilePath(const QString &programFolder)
{
    return programFolder + QLatin1Char('/') + kHelpFileName;
}

void showHelpContents(QWidget *owner, HelpViewer &viewer, const QString &programFolder)
{
    viewer.showContents(owner, helpFilePath(programFolder));
}

void showHelpContents(QWidget *owner, HelpViewer &viewer)
{
    showHelpContents(owner, viewer, AppInfo::current().path);
}

#pragma once
// The menu command "目次(&T)" (F1): the help file's contents page in the
// help viewer. UI thread only.
#include <QString>

class HelpViewer;
class QWidget;

inline const QString kHelpFileName = QStringLiteral("Vexa.hlp");

// The help file's path: folder, "/", "Vexa.hlp". The folder is used as it
// stands, so a folder that already ends in "/" gives a doubled separator,
// which the file system reads as one.
QString helpFilePath(const QString &programFolder);

// Asks viewer to open the help file in programFolder at its contents page,
// with owner as the viewer's owner. Returns at once; whatever goes wrong is
// the viewer's to report.
void showHelpContents(QWidget *owner, HelpViewer &viewer, const QString &programFolder);
// The same, for the running program's folder.
void showHelpContents(QWidget *owner, HelpViewer &viewer);

#include "qtdialogstate.h"

#include <QSettings>

void keepQtDialogStateOffDisk()
{
    const QString nowhere = QStringLiteral("/dev/null/vexa");
    // On Linux the native format is the INI file; both go nowhere.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, nowhere);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, nowhere);
}

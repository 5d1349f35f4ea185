#include "qtmsgbox.h"

#include <QMessageBox>

void QtMsgBox::show(const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Vexa"), text, QMessageBox::Ok, owner());
    // Plain text: a path or a message is shown exactly as given.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

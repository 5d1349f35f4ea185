#include "qtmsgbox.h"

#include "platform/windowplacement.h"

#include <QMessageBox>

void QtMsgBox::show(const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Vexa"), text, QMessageBox::Ok, owner());
    // Plain text: a path or a message is shown exactly as given.
    box.setTextFormat(Qt::PlainText);
    // Centred over its owner, which may sit at the screen's edge: Qt's
    // centring can leave it a pixel past the bottom.
    WindowPlacement::keepOnScreenWhenShown(&box, WindowPlacement::Fit::Move);
    box.exec();
}

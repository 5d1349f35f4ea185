#include "qtmsgbox.h"

#include <QApplication>
#include <QMessageBox>

void QtMsgBox::show(const QString &text)
{
    QWidget *parent = m_parent ? m_parent : QApplication::activeWindow();
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Vexa"), text, QMessageBox::Ok, parent);
    // Plain text: a path or a message is shown exactly as given.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

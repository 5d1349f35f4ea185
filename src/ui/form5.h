#pragma once
// The About box: the program's icon, the executable's name with the version,
// a fixed line and a second icon. Fixed frame with only a close box. Modal.
// UI thread only.
#include "platform/appinfo.h"

#include <QDialog>

class QLabel;

// The executable's name, two spaces, then major.minor.revision, each number
// in plain decimal: "vexa  1.1.5".
QString versionText(const AppInfo &info);

class Form5 : public QDialog
{
    Q_OBJECT

public:
    static const QString kFixedLine;

    // Lays out the box and sets the version text from info (the window's
    // Load). owner only keeps the box over the main window and out of the
    // taskbar.
    explicit Form5(const AppInfo &info, QWidget *owner = nullptr);

    // Label1(1) holds the version text, Label1(0) the fixed line.
    QLabel *Label1(int index) const { return index == 0 ? m_label0 : m_label1; }
    QLabel *Image1() const { return m_image1; }
    QLabel *Image2() const { return m_image2; }

private:
    class Picture;

    QLabel *m_image1 = nullptr;
    QLabel *m_label0 = nullptr;
    QLabel *m_label1 = nullptr;
    QLabel *m_image2 = nullptr;
};

// The menu command "バージョン情報(&A)": shows the About box of the running
// program modally and returns once it has closed.
void showAboutBox(QWidget *owner);

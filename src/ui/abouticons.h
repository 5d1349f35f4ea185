#pragma once
// The icons of the About box, drawn at 16 x 16 pixels in the 16 colours of
// the classic system palette, and the icon that the program's windows carry.
// UI thread only (QPixmap).
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QVector>

class QWidget;

// The 16 colours the icons are drawn in.
QVector<QRgb> iconPalette16();

// The program's icon: a white eighth note on a blue disc.
QImage programIconImage();
// The About box's second icon: a loudspeaker sending sound waves.
QImage aboutSecondIconImage();

// The icon of the program's windows: owner's, so that every window shows
// the main window's picture, else the drawn program icon.
QIcon programWindowIcon(const QWidget *owner);

#pragma once
// The pictures of the main window's buttons and the window icon, drawn with
// QPainter at whatever size and scale they are asked for, so they stay sharp on
// any screen. UI thread only (they are QIcons).
#include <QColor>
#include <QIcon>
#include <QSize>

enum class ButtonPicture
{
    Play,          // a right-pointing triangle
    Pause,         // two vertical bars
    Stop,          // a filled square
    Previous,      // two left-pointing triangles side by side
    Next,          // two right-pointing triangles side by side
    AddToPlaylist, // two eighth notes joined by a beam
};

// The size of a button picture at scale 1, in pixels.
constexpr QSize kButtonPictureSize(24, 14);
// The background of every button picture.
inline const QColor kButtonPictureFace(0xD4, 0xD0, 0xC8);

// A black symbol on kButtonPictureFace; in the disabled mode the symbol is
// grey with a white relief, as a disabled picture button shows it.
QIcon buttonPicture(ButtonPicture picture);

// The window icon: the program's 16 x 16, 16-colour picture (abouticons.h),
// with pixel-doubled sizes for window systems that want bigger icons.
QIcon programIcon();

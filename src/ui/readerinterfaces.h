#pragma once
// What screen readers (through the desktop's accessibility bus) are told of
// the controls whose look says more to the eye than their text or value says
// to the ear. The shown texts stay as they are; only what assistive
// technology reads differs. UI thread only.
class QAction;
class SeekSlider;

namespace ReaderInterfaces {

// The blank item of the menu bar that only keeps the file menu and the time
// display apart: read as a separator, with no name and nothing to press.
void markSpacer(QAction *spacer);

// The time display of the menu bar: read as "再生時間" and its text, and not
// pressable (clicking it does nothing). Its text changing once a second is
// not announced: a reader reads it when it comes to the item.
void markTimeDisplay(QAction *timeDisplay);

// The seek bar reads as a position in seconds within the track's length.
// Before any track it is 0 of a length of 0 (the bar's own range then is a
// placeholder), with a description that says no track is loaded.
void useSeekBarInterface();

} // namespace ReaderInterfaces

#pragma once
// What the desktop part drives in the running program, taken from the main
// window: its buttons and sliders, the 終了(&X) command, the seek bar's
// handlers, the Player and the track-list commands it owns. The program and
// the desktop part's tests wire the window through this one function, so the
// tests reach the window exactly as the program does.
#include "desktop/desktopactions.h"

class Form1;
class FolderListing;
struct TrackLists;

// form, lists and listing must outlive whatever is built on the wiring.
DesktopWiring desktopWiring(Form1 &form, TrackLists &lists, FolderListing &listing);

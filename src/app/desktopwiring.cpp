/*
 * Collects pointers to the window's parts, with the seek handlers as lambdas holding the form by
 * reference, so the result links to live objects.
 */
#include "app/desktopwiring.h"

#include "ui/form1.h"

DesktopWiring desktopWiring(Form1 &form, TrackLists &lists, FolderListing &listing)
{
    DesktopWiring w;
    w.window = &form;
    w.controls.Form1 = &form;
    w.controls.Slider1 = form.Slider1;
    w.controls.Slider2 = form.Slider2;
    // The form's array sets the bound, so the wiring's Command1 needs at least as many slots.
    for (size_t i = 0; i < form.Command1.size(); ++i)
        w.controls.Command1[i] = form.Command1[i];
    w.controls.Command2 = form.Command2;
    w.controls.Timer1 = form.Timer1;
    w.controls.menu_nowtime = form.menu_nowtime;
    w.quit = form.menu_end;
    w.seekPressed = [&form] { form.Slider1_MouseDown(); };
    w.seekReleased = [&form] { form.Slider1_MouseUp(); };
    w.player = &form.player();
    w.lists = &lists;
    w.commands = &form.commands();
    w.listing = &listing;
    return w;
}

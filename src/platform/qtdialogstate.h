#pragma once
// Qt's own file dialog keeps its state (history, the last folder, the
// sidebar, the column layout and view mode) in the user's QtProject.conf: it
// reads that file whenever a dialog is made and writes it whenever one is
// destroyed, without a way to turn either off. The program writes nothing but
// the playlists the user saves, and every run starts alike.
//
// Points Qt's user-scope settings at a folder that can never exist, below
// /dev/null (a device, never a folder, for root too): a dialog then finds no
// saved state and its attempt to save fails before any file or folder is
// made. This is the whole process's setting; the program has no settings of
// its own. Call before a QFileDialog is made; UI thread.
void keepQtDialogStateOffDisk();

#pragma once
// The open-file prompt, shared by the open-file command and by the transport
// buttons while no track has been chosen: one MP3 file chosen in the open
// dialog becomes the play queue. UI thread only; blocks in the modal dialog.
#include <QString>

class CommonDialog;
class MsgBox;
class PlayerHooks;
struct TrackLists;

// Shows the open dialog and loads the chosen file. When the load fails, says
// so (tracklisttexts::kOpenFailed) and changes nothing else (returns false). Otherwise the file
// becomes entry 1 of a queue of one (entries 2 and up keep their text) and the current entry 1, and
// it returns true: the caller then runs its transport action. Errors are not trapped: a cancelled
// dialog throws RunError Cancel (CancelError is set at start-up), and so does whatever fails on the
// way.
bool openPromptedFile(TrackLists &store, CommonDialog &dialog, MsgBox &msgBox, PlayerHooks &player);

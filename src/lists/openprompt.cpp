#include "openprompt.h"

#include "platform/commondialog.h"
#include "platform/msgbox.h"
#include "playerhooks.h"
#include "tracklist.h"
#include "tracklistcommands.h"

bool openPromptedFile(TrackLists &store, CommonDialog &dialog, MsgBox &msgBox, PlayerHooks &player)
{
    dialog.ShowOpen();
    // The load rewrites its argument; the queue takes the name as chosen.
    QString strFileName = dialog.FileName;
    if (!player.Mp3FileOpen(strFileName)) {
        msgBox.show(tracklisttexts::kOpenFailed);
        return false;
    }
    store.lngQueueIndex = 1;
    store.strQueue.write(1, dialog.FileName);
    store.setLngQueueCount(1);
    return true;
}

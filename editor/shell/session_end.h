// The editor's answer to its desktop session being switched away: when logind reports a
// console disconnect (2: the session turned inactive, another user took the seat) or a
// remote disconnect (4), the window closes without the save prompt (unsaved changes are
// dropped, as the person who made them is no longer at the screen), the service client
// drops its message handler and its connection, a notice says why, and the editor ends.
// Other session events (lock, unlock, connect, logoff) change nothing here.
#pragma once

#include <QDBusConnection>

#include "editor/logview/editor_prompts.h"
#include "tray/client/service_control.h"

namespace tolvan::shell {

class CMainFrame;

// True for the session events that end the editor.
bool SessionEventEndsEditor(int event);

// Ends the editor for a session switch, in the order above. The notice is shown while the
// window is hidden and before it closes, since the close ends the application's loop.
void EndForSessionSwitch(CMainFrame& frame, CServiceControl& service, EditorPrompts& prompts);

// Follows the session of this process through logind on `bus` (the system bus in the
// program) for as long as `frame` lives, and ends the editor as above on a switch away
// while the window is shown. Nothing happens when logind is not there.
void WatchSessionSwitch(CMainFrame& frame, CServiceControl& service, EditorPrompts& prompts,
                        const QDBusConnection& bus);

}  // namespace tolvan::shell

// One tray per session, the tray's quit request and the editor's, over the per-user
// session sockets (platform/session/session_sockets.h). The tray listens on the socket
// named after its hidden window's title: it exists exactly while a tray runs, and a "quit"
// line sent there is the registered quit request posted to that window. The policy
// editor's window "Tolvan - 設定" listens on the socket named after its registered quit
// message, which a tray that ends sends "quit" to (the editor's window closes).
#pragma once

#include <QString>

#include "platform/session/session_sockets.h"
#include "tray/app/tray_texts.h"

namespace tolvan::tray {

using platform::ListenOn;
using platform::SessionSocketFolder;

QString InstanceSocketPath();
QString EditorQuitSocketPath();

// True when a tray of this user answers on the instance socket.
bool AnotherInstanceRuns();
// Sends the quit request to the running tray; true when a tray received it.
bool SendQuitRequest();
// Asks the policy editor's window to close; true when an editor received it.
bool CloseEditorWindow();

}  // namespace tolvan::tray

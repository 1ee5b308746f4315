// One tray per session and the registered quit request, over per-user local sockets in
// $XDG_RUNTIME_DIR (a folder only the user can enter), named after the hidden window's
// title and the quit message's name. Without $XDG_RUNTIME_DIR the folder is
// /tmp/tolvan-tray-<uid>, made 0700 and used only when it belongs to the user.
#pragma once

#include <QString>

class QLocalServer;

namespace tolvan::tray {

// The folder of the sockets (with a trailing '/'); empty when none is safe to use.
QString SessionSocketFolder();
QString InstanceSocketPath();
QString QuitSocketPath();

// True when a tray of this user answers on the instance socket.
bool AnotherInstanceRuns();
// Listens on `path` (a stale socket left by an ended tray is removed first).
bool ListenOn(QLocalServer& server, const QString& path);
// Sends the quit request; true when a tray received it.
bool SendQuitRequest();

}  // namespace tolvan::tray

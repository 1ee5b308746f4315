// One tray per session, the tray's quit request and the editor's, over per-user local
// sockets in $XDG_RUNTIME_DIR (a folder only the user can enter). The tray listens on the
// socket named after its hidden window's title: it exists exactly while a tray runs, and a
// "quit" line sent there is the registered quit request posted to that window. The policy
// editor's window "Tolvan - 設定" listens on the socket named after its registered quit
// message, which a tray that ends sends "quit" to (the editor's window closes). Without
// $XDG_RUNTIME_DIR the folder is /tmp/tolvan-tray-<uid>, made 0700 and used only when it
// belongs to the user.
#pragma once

#include <QString>

class QLocalServer;

namespace tolvan::tray {

// The line a quit request is, on either socket.
inline constexpr char kQuitLine[] = "quit\n";

// The folder of the sockets (with a trailing '/'); empty when none is safe to use.
QString SessionSocketFolder();
QString InstanceSocketPath();
QString EditorQuitSocketPath();

// True when a tray of this user answers on the instance socket.
bool AnotherInstanceRuns();
// Listens on `path`. A socket file left by a program that ended is removed first; one a
// live program listens on is never taken over (false).
bool ListenOn(QLocalServer& server, const QString& path);
// Sends the quit request to the running tray; true when a tray received it.
bool SendQuitRequest();
// Asks the policy editor's window to close; true when an editor received it.
bool CloseEditorWindow();

}  // namespace tolvan::tray

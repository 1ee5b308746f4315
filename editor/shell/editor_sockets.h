// One editor per session and the uninstaller's quit request, over per-user local sockets
// in $XDG_RUNTIME_DIR (a folder only the user can enter), as the tray does: the instance
// socket is named after the window title "Tolvan - 設定", the quit socket after the
// registered quit message (the tray takes its own quit request on its instance socket, so
// the name is the editor's alone; a tray that ends sends "quit" here). Without $XDG_RUNTIME_DIR the folder is the
// tray's fallback, /tmp/tolvan-tray-<uid>, made 0700 and used only when it is the user's.
//
// A second editor connects to the instance socket and sends "show"; the first brings its
// window to the front. A server never takes over a socket that still answers.
#pragma once

#include <QString>

class QLocalServer;

namespace tolvan::shell {

// The folder of the sockets (with a trailing '/'); empty when none is safe to use.
QString EditorSocketFolder();
QString InstanceSocketPath();
QString QuitSocketPath();
// The tray's instance socket (the editor starts the tray when nothing answers there).
QString TraySocketPath();

// True when something answers on `path`.
bool SocketAnswers(const QString& path);
// Asks the running editor to come to the front; true when one took the request.
bool SendToRunningEditor(const QByteArray& request);
// Listens on `path`; a socket file left by an editor that ended is replaced, a live one
// never. false when another program listens there or the folder is unusable.
bool ListenOn(QLocalServer& server, const QString& path);

inline constexpr char kShowRequest[] = "show\n";
inline constexpr char kQuitRequest[] = "quit\n";

}  // namespace tolvan::shell

// One editor per session and the uninstaller's quit request, over the per-user session
// sockets the tray uses too (platform/session/session_sockets.h): the instance socket is
// named after the window title "Tolvan - 設定", the quit socket after the registered quit
// message (the tray takes its own quit request on its instance socket, so the name is the
// editor's alone; a tray that ends sends "quit" here).
//
// A second editor connects to the instance socket and sends "show"; the first brings its
// window to the front. A server never takes over a socket that still answers.
#pragma once

#include <QByteArray>
#include <QString>

#include "platform/session/session_sockets.h"

namespace tolvan::shell {

using platform::ListenOn;
using platform::SessionSocketFolder;
using platform::SocketAnswers;

QString InstanceSocketPath();
QString QuitSocketPath();
// The tray's instance socket (the editor starts the tray when nothing answers there).
QString TraySocketPath();

// Asks the running editor to come to the front; true when one took the request.
bool SendToRunningEditor(const QByteArray& request);

inline constexpr char kShowRequest[] = "show\n";
inline constexpr char kQuitRequest[] = "quit\n";

}  // namespace tolvan::shell

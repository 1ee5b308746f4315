// The per-user local sockets the desktop programs meet on (one tray and one editor per
// session, the quit requests): they live in $XDG_RUNTIME_DIR, a folder only the user can
// enter. Without it the folder is /tmp/tolvan-tray-<uid>, made 0700 and used only when it
// belongs to the user, so nobody else can put a socket where a program looks for its own.
#pragma once

#include <QByteArray>
#include <QString>

class QLocalServer;

namespace tolvan::platform {

// The folder of the sockets (with a trailing '/'); empty when none is safe to use.
QString SessionSocketFolder();
// True when a program answers on `path` within `wait_ms`.
bool SocketAnswers(const QString& path, int wait_ms = 500);
// Writes `line` to whoever listens on `path`; true when it was written.
bool SendLine(const QString& path, const QByteArray& line);
// Listens on `path`. A socket file left by a program that ended is removed first; one a
// live program listens on is never taken over (false). false too for an empty path.
bool ListenOn(QLocalServer& server, const QString& path);

}  // namespace tolvan::platform

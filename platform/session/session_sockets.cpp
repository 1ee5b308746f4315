/*
 * Finds a per-user folder for the desktop programs' local sockets, then works through Qt local
 * sockets on paths built in it: asking whether a program answers, writing one line, and listening.
 * SessionSocketFolder gives the folder; for an empty path, the other three functions return false.
 * ListenOn asks SocketAnswers before binding, so a socket a live program listens on is never
 * replaced.
 */
#include "platform/session/session_sockets.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

namespace tolvan::platform {
namespace {

// True only for a real folder that belongs to this user and has no group or other permission bits.
// lstat does not follow a link, so a link to such a folder fails.
bool OwnPrivateFolder(const QString& path) {
  struct stat facts {};
  QByteArray name = QFile::encodeName(path);
  if (lstat(name.constData(), &facts) != 0) return false;
  return S_ISDIR(facts.st_mode) && facts.st_uid == getuid() && (facts.st_mode & 077) == 0;
}

}  // namespace

QString SessionSocketFolder() {
  QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && OwnPrivateFolder(runtime)) return runtime + "/";
  // The result of mkdir is ignored: an existing folder is fine, and the ownership check below
  // decides in either case.
  QString fallback = QStringLiteral("/tmp/tolvan-tray-%1").arg(getuid());
  QByteArray name = QFile::encodeName(fallback);
  mkdir(name.constData(), 0700);
  return OwnPrivateFolder(fallback) ? fallback + "/" : QString();
}

bool SocketAnswers(const QString& path, int wait_ms) {
  if (path.isEmpty()) return false;
  QLocalSocket probe;
  probe.connectToServer(path);
  return probe.waitForConnected(wait_ms);
}

bool SendLine(const QString& path, const QByteArray& line) {
  if (path.isEmpty()) return false;
  QLocalSocket socket;
  socket.connectToServer(path);
  if (!socket.waitForConnected(1000)) return false;
  socket.write(line);
  bool written = socket.waitForBytesWritten(1000);
  socket.disconnectFromServer();
  return written;
}

bool ListenOn(QLocalServer& server, const QString& path) {
  if (path.isEmpty()) return false;
  // Asked first: with an access option, Qt binds beside the name and renames the socket
  // into place, which would replace a live program's socket without a word.
  if (SocketAnswers(path)) return false;
  server.setSocketOptions(QLocalServer::UserAccessOption);
  if (server.listen(path)) return true;
  // Reached only when nobody answered above, so a leftover socket file is removed and the bind is
  // tried once more.
  QLocalServer::removeServer(path);
  return server.listen(path);
}

}  // namespace tolvan::platform

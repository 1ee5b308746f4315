#include "editor/shell/editor_sockets.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include "editor/shell/shell_texts.h"
#include "editor/logview/qt_text.h"

namespace tolvan::shell {
namespace {

bool OwnPrivateFolder(const QString& path) {
  struct stat facts {};
  QByteArray name = QFile::encodeName(path);
  if (lstat(name.constData(), &facts) != 0) return false;
  return S_ISDIR(facts.st_mode) && facts.st_uid == getuid() && (facts.st_mode & 077) == 0;
}


QString InFolder(const QString& name) {
  QString folder = EditorSocketFolder();
  return folder.isEmpty() ? QString() : folder + name;
}

}  // namespace

QString EditorSocketFolder() {
  QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && OwnPrivateFolder(runtime)) return runtime + "/";
  QString fallback = QStringLiteral("/tmp/tolvan-tray-%1").arg(getuid());
  QByteArray name = QFile::encodeName(fallback);
  mkdir(name.constData(), 0700);
  return OwnPrivateFolder(fallback) ? fallback + "/" : QString();
}

QString InstanceSocketPath() { return InFolder(Q(kWindowTitle)); }
QString QuitSocketPath() { return InFolder(Q(kQuitMessageName)); }
QString TraySocketPath() { return InFolder(Q(kTrayWindowTitle)); }

bool SocketAnswers(const QString& path) {
  if (path.isEmpty()) return false;
  QLocalSocket probe;
  probe.connectToServer(path);
  return probe.waitForConnected(500);
}

bool SendToRunningEditor(const QByteArray& request) {
  QString path = InstanceSocketPath();
  if (path.isEmpty()) return false;
  QLocalSocket socket;
  socket.connectToServer(path);
  if (!socket.waitForConnected(1000)) return false;
  socket.write(request);
  bool sent = socket.waitForBytesWritten(1000);
  socket.disconnectFromServer();
  return sent;
}

bool ListenOn(QLocalServer& server, const QString& path) {
  if (path.isEmpty()) return false;
  // Qt binds a socket with access options elsewhere and renames it into place, which would
  // silently replace a live one: ask first.
  if (SocketAnswers(path)) return false;
  server.setSocketOptions(QLocalServer::UserAccessOption);
  if (server.listen(path)) return true;
  QLocalServer::removeServer(path);
  return server.listen(path);
}

}  // namespace tolvan::shell

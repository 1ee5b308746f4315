#include "tray/app/session_sockets.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

#include "tray/app/tray_texts.h"

namespace tolvan::tray {
namespace {

bool OwnPrivateFolder(const QString& path) {
  struct stat facts;
  QByteArray name = QFile::encodeName(path);
  if (lstat(name.constData(), &facts) != 0) return false;
  return S_ISDIR(facts.st_mode) && facts.st_uid == getuid() && (facts.st_mode & 077) == 0;
}

QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

}  // namespace

QString SessionSocketFolder() {
  QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && OwnPrivateFolder(runtime)) return runtime + "/";
  QString fallback = QStringLiteral("/tmp/tolvan-tray-%1").arg(getuid());
  QByteArray name = QFile::encodeName(fallback);
  mkdir(name.constData(), 0700);
  return OwnPrivateFolder(fallback) ? fallback + "/" : QString();
}

QString InstanceSocketPath() {
  QString folder = SessionSocketFolder();
  return folder.isEmpty() ? QString() : folder + Q(kHideWindowTitle);
}

QString QuitSocketPath() {
  QString folder = SessionSocketFolder();
  return folder.isEmpty() ? QString() : folder + Q(kQuitMessageName);
}

bool AnotherInstanceRuns() {
  QString path = InstanceSocketPath();
  if (path.isEmpty()) return false;
  QLocalSocket probe;
  probe.connectToServer(path);
  return probe.waitForConnected(500);
}

bool ListenOn(QLocalServer& server, const QString& path) {
  if (path.isEmpty()) return false;
  server.setSocketOptions(QLocalServer::UserAccessOption);
  if (server.listen(path)) return true;
  QLocalServer::removeServer(path);
  return server.listen(path);
}

bool SendQuitRequest() {
  QString path = QuitSocketPath();
  if (path.isEmpty()) return false;
  QLocalSocket socket;
  socket.connectToServer(path);
  if (!socket.waitForConnected(1000)) return false;
  socket.write("quit\n");
  socket.waitForBytesWritten(1000);
  socket.disconnectFromServer();
  return true;
}

}  // namespace tolvan::tray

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

QString EditorQuitSocketPath() {
  QString folder = SessionSocketFolder();
  return folder.isEmpty() ? QString() : folder + Q(kQuitMessageName);
}

namespace {

// True when a program listens on `path`.
bool Answers(const QString& path, int wait_ms) {
  if (path.isEmpty()) return false;
  QLocalSocket probe;
  probe.connectToServer(path);
  return probe.waitForConnected(wait_ms);
}

// Sends the quit line to whoever listens on `path`; true when it was written.
bool SendQuitLine(const QString& path) {
  if (path.isEmpty()) return false;
  QLocalSocket socket;
  socket.connectToServer(path);
  if (!socket.waitForConnected(1000)) return false;
  socket.write(kQuitLine);
  bool written = socket.waitForBytesWritten(1000);
  socket.disconnectFromServer();
  return written;
}

}  // namespace

bool AnotherInstanceRuns() { return Answers(InstanceSocketPath(), 500); }

bool ListenOn(QLocalServer& server, const QString& path) {
  if (path.isEmpty()) return false;
  // Asked first: with an access option, Qt binds beside the name and renames the socket
  // into place, which would replace a live program's socket without a word.
  if (Answers(path, 500)) return false;
  server.setSocketOptions(QLocalServer::UserAccessOption);
  if (server.listen(path)) return true;
  QLocalServer::removeServer(path);
  return server.listen(path);
}

bool SendQuitRequest() { return SendQuitLine(InstanceSocketPath()); }

bool CloseEditorWindow() { return SendQuitLine(EditorQuitSocketPath()); }

}  // namespace tolvan::tray

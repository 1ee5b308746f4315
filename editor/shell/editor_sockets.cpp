/*
 * Names the editor's session sockets after the window title, the quit message name and the tray's
 * title, and sends a request line to a running editor.
 */
#include "editor/shell/editor_sockets.h"

#include "editor/shell/shell_texts.h"
#include "editor/logview/qt_text.h"

namespace tolvan::shell {
namespace {

QString InFolder(const QString& name) {
  // No session socket folder gives an empty path, never a bare name.
  QString folder = SessionSocketFolder();
  return folder.isEmpty() ? QString() : folder + name;
}

}  // namespace

QString InstanceSocketPath() { return InFolder(Q(kWindowTitle)); }
QString QuitSocketPath() { return InFolder(Q(kQuitMessageName)); }
QString TraySocketPath() { return InFolder(Q(kTrayWindowTitle)); }

bool SendToRunningEditor(const QByteArray& request) { return platform::SendLine(InstanceSocketPath(), request); }

}  // namespace tolvan::shell

/*
 * Builds the tray's instance socket path and the editor's quit socket path from fixed names inside
 * the per-user session socket folder, then probes the first or sends the quit line to either.
 */
#include "tray/app/session_sockets.h"

#include <string_view>

#include "tray/app/tray_texts.h"

namespace tolvan::tray {
namespace {

QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

QString InFolder(std::string_view name) {
  QString folder = SessionSocketFolder();
  // With no session folder the path stays empty instead of becoming a bare name.
  return folder.isEmpty() ? QString() : folder + Q(name);
}

}  // namespace

QString InstanceSocketPath() { return InFolder(kHideWindowTitle); }

QString EditorQuitSocketPath() { return InFolder(kQuitMessageName); }

bool AnotherInstanceRuns() { return platform::SocketAnswers(InstanceSocketPath()); }

bool SendQuitRequest() { return platform::SendLine(InstanceSocketPath(), kQuitLine); }

bool CloseEditorWindow() { return platform::SendLine(EditorQuitSocketPath(), kQuitLine); }

}  // namespace tolvan::tray

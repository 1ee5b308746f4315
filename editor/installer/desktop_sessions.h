// DesktopSessions: the installer's reach into the users' desktop sessions. The tray's
// start at log-on is the XDG autostart entry /etc/xdg/autostart/TolvanTray.desktop (below
// the root folder); every tray, and every editor window, is asked to end through its socket
// in its user's runtime folder (/run/user/<uid>/, or the tray's own fallback folder); what
// still runs a given program afterwards is ended through /proc.
#pragma once

#include <string>

#include "editor/installer/installer_ports.h"

namespace tolvan {

// The autostart entry's text; it runs the installed tray.
std::string TrayAutostartText(const std::string& program_folder);

class DesktopSessions : public InstallerSessions {
 public:
  // `root` (trailing '/'): where /etc/xdg/autostart is; `program_folder`: the installed tree
  // as the machine sees it (trailing '/'); `user_runtime_root`: "/run/user/" in real use.
  DesktopSessions(std::string root, std::string program_folder, std::string user_runtime_root,
                  InstallerPrompt* prompt);

  void TellTraysToEnd() override;
  void EndProcesses(const std::string& program) override;
  int AddTrayAutostart() override;
  int RemoveTrayAutostart() override;

  std::string AutostartPath() const;

 private:
  std::string root_;
  std::string program_folder_;
  std::string user_runtime_root_;
  InstallerPrompt* prompt_;
};

}  // namespace tolvan

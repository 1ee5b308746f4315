// CPlugin of TolvanGuard: protects this system itself. Init keeps a copy of the
// environment the editor hands over; BuildRule protects the settings folder and the
// program folder it names and accepts the system's own programs in that program folder
// (named even when a file is missing, so the rule holds wherever the system is installed)
// and the desktop's system monitors that are installed (resolved to their real files),
// where an administrator ends a runaway process. ExecPluginUI changes nothing.
#pragma once

#include <string>
#include <vector>

#include "common/workspace.h"
#include "plugins/skeleton/plugin_skeleton.h"

namespace tolvan::guard {

// This system's programs that work in its folders, in the order they are accepted.
inline constexpr const char* kOwnPrograms[] = {"TolvanService", "TolvanTray",
                                               "TolvanRuleEditor"};

// Where Debian installs the desktops' system monitors.
std::vector<std::string> DebianSystemMonitors();

class CPlugin : public plugin::CPluginSkeleton {
 public:
  explicit CPlugin(std::vector<std::string> system_monitors)
      : system_monitors_(std::move(system_monitors)) {}

  int Init(const CWorkspaceAccess& environment) override;
  void Close() override;
  int ExecPluginUI(void* parent_window, const CProtectRule& rule, int new_rule) override;
  int BuildRule(const CProtectRule& rule, int new_rule) override;

 private:
  std::vector<std::string> system_monitors_;
  // The private copy of the environment, on its node "Enviroment".
  CWorkspace environment_doc_;
};

}  // namespace tolvan::guard

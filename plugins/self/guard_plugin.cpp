/*
 * Builds the self-protection rule from a private copy of the environment taken at Init. BuildRule
 * therefore does not need the caller's document to stay alive.
 */
#include "plugins/self/guard_plugin.h"

#include "platform/installed_programs.h"
#include "plugins/skeleton/rule_paths.h"

namespace tolvan::guard {
namespace {

constexpr std::string_view kPrivateEnvironmentNode = "Enviroment";

}  // namespace

std::vector<std::string> DebianSystemMonitors() {
  return {"/usr/bin/gnome-system-monitor", "/usr/bin/plasma-systemmonitor",
          "/usr/bin/ksysguard",            "/usr/bin/xfce4-taskmanager",
          "/usr/bin/mate-system-monitor",  "/usr/bin/lxtask"};
}

int CPlugin::Init(const CWorkspaceAccess& environment) {
  environment_doc_.GetAccess(kPrivateEnvironmentNode).CopyFrom(environment);
  return plugin::kResultSuccess;
}

void CPlugin::Close() {}

int CPlugin::ExecPluginUI(void*, const CProtectRule&, int) { return plugin::kResultSuccess; }

int CPlugin::BuildRule(const CProtectRule& rule, int) {
  CWorkspaceAccess environment = environment_doc_.GetAccess(kPrivateEnvironmentNode);
  // A missing key reads as "", so the programs become bare names and the protected paths empty
  // strings.
  std::string program_folder = environment.GetString(plugin::kApplicationRootPathKey, "");
  std::string setting_folder = environment.GetString(plugin::kSettingRootPathKey, "");
  std::vector<std::string> programs;
  // Plain concatenation, with no separator added: "/opt/T" gives "/opt/TTolvanService".
  for (const char* program : kOwnPrograms) programs.push_back(program_folder + program);
  for (const std::string& monitor : platform::InstalledPrograms(system_monitors_))
    programs.push_back(monitor);
  plugin::AddToRuleList(rule, layout::kAcceptProgramList, programs);
  plugin::AddToRuleList(rule, layout::kProtectPathList, {setting_folder, program_folder});
  plugin::MakeProtectedPathsFolderPatterns(rule);
  return plugin::kResultSuccess;
}

}  // namespace tolvan::guard

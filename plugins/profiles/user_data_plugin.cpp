#include "plugins/profiles/user_data_plugin.h"

#include "platform/installed_programs.h"
#include "plugins/skeleton/rule_paths.h"

namespace tolvan::profiles {

bool IsFilePattern(const std::string& element) {
  return !element.empty() && element.back() == '*';
}

int UserDataPlugin::Init(const CWorkspaceAccess&) { return plugin::kResultSuccess; }

void UserDataPlugin::Close() {}

int UserDataPlugin::BuildRule(const CProtectRule& rule, int) {
  std::vector<std::string> found;
  if (platform::SearchUserProfiles(*accounts_, read_, &found) != 0)
    return plugin::kResultFailure;
  std::vector<std::string> folders;
  std::vector<std::string> files;
  for (const std::string& element : found)
    (IsFilePattern(element) ? files : folders).push_back(element);
  plugin::AddToRuleList(rule, layout::kProtectPathList, folders);
  plugin::AddToRuleList(rule, layout::kAcceptProgramList, platform::InstalledPrograms(programs_));
  plugin::MakeProtectedPathsFolderPatterns(rule);
  plugin::AddToRuleList(rule, layout::kProtectPathList, files);
  return plugin::kResultSuccess;
}

}  // namespace tolvan::profiles

#include "plugins/favorites/brinmoor_plugin.h"

#include "platform/installed_programs.h"
#include "platform/user_profile_search.h"
#include "plugins/favorites/bookmark_stores.h"
#include "plugins/skeleton/rule_paths.h"

namespace tolvan::brinmoor {

std::vector<std::string> DebianBrowserPrograms() {
  return {"/usr/bin/firefox",   "/usr/bin/firefox-esr",        "/usr/lib/firefox/firefox",
          "/usr/lib/firefox-esr/firefox-esr", "/usr/bin/chromium", "/usr/lib/chromium/chromium"};
}

int CPlugin::Init(const CWorkspaceAccess&) { return plugin::kResultSuccess; }

void CPlugin::Close() {}

int CPlugin::BuildRule(const CProtectRule& rule, int) {
  std::vector<std::string> found;
  if (platform::SearchUserProfiles(*accounts_, BookmarkStores, &found) != 0)
    return plugin::kResultFailure;
  std::vector<std::string> folders;
  std::vector<std::string> files;
  for (const std::string& element : found) (IsFilePattern(element) ? files : folders).push_back(element);
  plugin::AddToRuleList(rule, layout::kProtectPathList, folders);
  plugin::AddToRuleList(rule, layout::kAcceptProgramList,
                        platform::InstalledPrograms(browser_programs_));
  plugin::MakeProtectedPathsFolderPatterns(rule);
  plugin::AddToRuleList(rule, layout::kProtectPathList, files);
  return plugin::kResultSuccess;
}

}  // namespace tolvan::brinmoor

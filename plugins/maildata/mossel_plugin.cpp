#include "plugins/maildata/mossel_plugin.h"

#include "platform/installed_programs.h"
#include "platform/user_profile_search.h"
#include "plugins/maildata/mail_stores.h"
#include "plugins/skeleton/rule_paths.h"

namespace tolvan::mossel {

std::vector<std::string> DebianMailPrograms() {
  return {"/usr/bin/thunderbird", "/usr/lib/thunderbird/thunderbird", "/usr/bin/evolution"};
}

int CPlugin::Init(const CWorkspaceAccess&) { return plugin::kResultSuccess; }

void CPlugin::Close() {}

int CPlugin::ExecPluginUI(void*, const CProtectRule&, int) { return plugin::kResultSuccess; }

int CPlugin::BuildRule(const CProtectRule& rule, int) {
  std::vector<std::string> found;
  if (platform::SearchUserProfiles(*accounts_, MailStores, &found) != 0)
    return plugin::kResultFailure;
  plugin::AddToRuleList(rule, layout::kProtectPathList, found);
  plugin::MakeProtectedPathsFolderPatterns(rule);
  plugin::AddToRuleList(rule, layout::kAcceptProgramList,
                        platform::InstalledPrograms(mail_programs_));
  return plugin::kResultSuccess;
}

}  // namespace tolvan::mossel

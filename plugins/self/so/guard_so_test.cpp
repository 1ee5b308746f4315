// TolvanGuard.so as the editor loads it: signed by the build, verified with the compiled
// key, its export set, and the rule it builds from the folders the host hands over.
#include <gtest/gtest.h>

#include "editor/plugins/signed_plugin_testing.h"
#include "platform/installed_programs.h"
#include "plugins/self/guard_plugin.h"

namespace tolvan::guard {
namespace {

class GuardSoTest : public test_support::SignedPluginFixture {
 protected:
  GuardSoTest() : SignedPluginFixture(TOLVAN_PLUGIN_SO) {}
};

TEST_F(GuardSoTest, ProtectsTheHostsFolders) {
  LoadVerified();
  CWorkspace doc;
  CProtectRule rule(doc.GetAccess("ProtectRule"));
  EXPECT_EQ(host_->PreClearOldRule(rule, Template()), -1000);  // not exported
  EXPECT_EQ(host_->InitRule(rule, Template(), 1), -1000);      // not exported
  EXPECT_EQ(host_->ExecPluginUI(nullptr, rule, 1), 0);
  ASSERT_EQ(host_->BuildRule(rule, 1), 0);
  EXPECT_EQ(GetRuleListItems(rule, layout::kProtectPathList),
            (std::vector<std::string>{root_ + "/settings/*", root_ + "/program/*"}));
  std::vector<std::string> programs{root_ + "/program/TolvanService",
                                    root_ + "/program/TolvanTray",
                                    root_ + "/program/TolvanRuleEditor"};
  for (const std::string& monitor : platform::InstalledPrograms(DebianSystemMonitors()))
    programs.push_back(monitor);
  EXPECT_EQ(GetRuleListItems(rule, layout::kAcceptProgramList), programs);
}

}  // namespace
}  // namespace tolvan::guard

// Mossel.so as the editor loads it: signed by the build, verified with the compiled key,
// its export set, and BuildRule giving through the boundary what the plain plug-in gives
// on this machine's accounts.
#include <gtest/gtest.h>

#include "editor/plugins/signed_plugin_testing.h"
#include "platform/account_source.h"
#include "plugins/maildata/mossel_plugin.h"

namespace tolvan::mossel {
namespace {

class MosselSoTest : public test_support::SignedPluginFixture {
 protected:
  MosselSoTest() : SignedPluginFixture(TOLVAN_PLUGIN_SO) {}
};

TEST_F(MosselSoTest, BuildsWhatThePlainPluginBuildsOnThisMachine) {
  LoadVerified();
  CWorkspace doc;
  CProtectRule rule(doc.GetAccess("ProtectRule"));
  GetRuleList(rule, layout::kProtectPathList).Add("/template/path");
  EXPECT_EQ(host_->PreClearOldRule(rule, Template()), -1000);  // not exported
  EXPECT_EQ(host_->InitRule(rule, Template(), 1), -1000);      // not exported
  EXPECT_EQ(host_->ExecPluginUI(nullptr, rule, 1), 0);
  EXPECT_EQ(GetRuleListItems(rule, layout::kProtectPathList),
            std::vector<std::string>{"/template/path"});
  platform::SystemAccountSource accounts;
  CPlugin plain(&accounts, DebianMailPrograms());
  ExpectBuildLikePlain(plain);
}

}  // namespace
}  // namespace tolvan::mossel

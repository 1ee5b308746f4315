// Brinmoor.so as the editor loads it: signed by the build, verified with the compiled key,
// its export set, and BuildRule giving through the boundary what the plain plug-in gives
// on this machine's accounts.
#include <gtest/gtest.h>

#include "editor/plugins/signed_plugin_testing.h"
#include "platform/account_source.h"
#include "plugins/favorites/brinmoor_plugin.h"

namespace tolvan::brinmoor {
namespace {

class BrinmoorSoTest : public test_support::SignedPluginFixture {
 protected:
  BrinmoorSoTest() : SignedPluginFixture(TOLVAN_PLUGIN_SO) {}
};

TEST_F(BrinmoorSoTest, BuildsWhatThePlainPluginBuildsOnThisMachine) {
  LoadVerified();
  CWorkspace doc;
  CProtectRule rule(doc.GetAccess("ProtectRule"));
  EXPECT_EQ(host_->PreClearOldRule(rule, Template()), -1000);  // not exported
  EXPECT_EQ(host_->InitRule(rule, Template(), 1), -1000);
  EXPECT_EQ(host_->ExecPluginUI(nullptr, rule, 1), -1000);
  platform::SystemAccountSource accounts;
  CPlugin plain(&accounts, DebianBrowserPrograms());
  ExpectBuildLikePlain(plain);
  EXPECT_EQ(host_->GetLastErrorText(),
            "自動設定プラグインの実行時にエラーが発生しました。\r\n"
            "保護対象となるソフトがインストールされていないなどの原因が考えられます。");
}

}  // namespace
}  // namespace tolvan::brinmoor

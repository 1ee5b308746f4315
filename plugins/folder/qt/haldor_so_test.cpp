// Haldor.so as the editor loads it: signed by the build, verified with the compiled key,
// and carrying a rule's folder and texts across a re-initialisation through the boundary.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "editor/plugins/signed_plugin_testing.h"

namespace tolvan::editor {
namespace {

// Read in binary, so every byte of the plug-in comes back unchanged.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class HaldorSoTest : public test_support::SignedPluginFixture {
 protected:
  // TOLVAN_PLUGIN_SO is a compile definition naming the built plug-in.
  HaldorSoTest() : SignedPluginFixture(TOLVAN_PLUGIN_SO) {}
};

TEST_F(HaldorSoTest, TheBuildsSignatureVerifiesWithTheCompiledKey) {
  LoadVerified();
  CProtectRulePlugin& host = *host_;

  CWorkspace old_doc;
  CProtectRule old_rule(old_doc.GetAccess("ProtectRule"));
  SetRuleText(old_rule, layout::kTitle, "保護フォルダ \"Data\"");
  SetRuleText(old_rule, layout::kInfo, "Mine");
  GetRuleList(old_rule, layout::kProtectPathList).Add("/srv/Data/*");
  GetRuleList(old_rule, layout::kProtectFileList).Add("/srv/a.txt");
  // The host carries the rule across in two calls, with the fresh rule in a separate document.
  EXPECT_EQ(host.PreClearOldRule(old_rule, Template()), 0);
  CWorkspace fresh_doc;
  CProtectRule fresh(fresh_doc.GetAccess("ProtectRule"));
  EXPECT_EQ(host.InitRule(fresh, Template(), 0), 0);
  // Title, info and both lists cross the boundary as they were in the old rule.
  EXPECT_EQ(GetRuleText(fresh, layout::kTitle), "保護フォルダ \"Data\"");
  EXPECT_EQ(GetRuleText(fresh, layout::kInfo), "Mine");
  EXPECT_EQ(GetRuleListItems(fresh, layout::kProtectPathList),
            std::vector<std::string>{"/srv/Data/*"});
  EXPECT_EQ(GetRuleListItems(fresh, layout::kProtectFileList),
            std::vector<std::string>{"/srv/a.txt"});
  EXPECT_EQ(host.BuildRule(fresh, 0), 0);
  // After every call above has returned 0, the host still reports this text as its last error.
  EXPECT_EQ(host.GetLastErrorText(),
            "自動設定プラグインの実行時にエラーが発生しました。\r\n"
            "保護対象となるソフトがインストールされていないなどの原因が考えられます。");
}

TEST_F(HaldorSoTest, AChangedLastByteIsNotHaldorAnyMore) {
  std::string path = root_ + "/program/Template/Plugins/Haldor.so";
  std::string bytes = ReadFile(path);
  // Flipping the lowest bit of the last byte is enough to make loading fail.
  bytes.back() ^= 0x01;
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  EXPECT_EQ(host_->Load(Template()), -1);
  // The failed load prompts exactly once.
  EXPECT_EQ(prompt_.shown, 1);
}

}  // namespace
}  // namespace tolvan::editor

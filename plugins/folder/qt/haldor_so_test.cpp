// Haldor.so as the editor loads it: signed by the build, verified with the compiled key,
// and carrying a rule's folder and texts across a re-initialisation through the boundary.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/workspace.h"
#include "editor/plugins/protect_rule_plugin.h"
#include "platform/scratch_folder_testing.h"

namespace tolvan::editor {
namespace {

namespace fs = std::filesystem;

class CountingPrompt : public PluginPrompt {
 public:
  bool ConfirmUnsignedPlugin(std::string_view) override {
    ++shown;
    return false;
  }
  int shown = 0;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class HaldorSoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.Path().empty());
    root_ = scratch_.Path();
    folders_ = PluginFolders{root_ + "/", root_ + "/data/"};
    fs::create_directories(root_ + "/Template/Plugins");
    fs::copy_file(TOLVAN_HALDOR_SO, root_ + "/Template/Plugins/Haldor.so");
    signature_ = ReadFile(std::string(TOLVAN_HALDOR_SO) + ".sign");
    CProtectRule tmpl(template_doc_.GetAccess("ProtectRule"));
    SetRuleText(tmpl, layout::kPluginFile, "Haldor.so");
    SetRuleText(tmpl, layout::kPluginPath, "Plugins/Haldor.so");
    SetRuleText(tmpl, layout::kPluginFileSign, signature_);
  }
  CProtectRule Template() { return CProtectRule(template_doc_.GetAccess("ProtectRule")); }

  test_support::ScratchFolder scratch_{"haldor_so"};
  std::string root_;
  std::string signature_;
  PluginFolders folders_;
  CWorkspace template_doc_;
};

TEST_F(HaldorSoTest, TheBuildsSignatureVerifiesWithTheCompiledKey) {
  ASSERT_FALSE(signature_.empty());
  CountingPrompt prompt;
  CProtectRulePlugin host(folders_, &prompt, nullptr);
  ASSERT_EQ(host.Load(Template()), 0) << host.LoadError();
  EXPECT_EQ(prompt.shown, 0);

  CWorkspace old_doc;
  CProtectRule old_rule(old_doc.GetAccess("ProtectRule"));
  SetRuleText(old_rule, layout::kTitle, "保護フォルダ \"Data\"");
  SetRuleText(old_rule, layout::kInfo, "Mine");
  GetRuleList(old_rule, layout::kProtectPathList).Add("/srv/Data/*");
  GetRuleList(old_rule, layout::kProtectFileList).Add("/srv/a.txt");
  EXPECT_EQ(host.PreClearOldRule(old_rule, Template()), 0);
  CWorkspace fresh_doc;
  CProtectRule fresh(fresh_doc.GetAccess("ProtectRule"));
  EXPECT_EQ(host.InitRule(fresh, Template(), 0), 0);
  EXPECT_EQ(GetRuleText(fresh, layout::kTitle), "保護フォルダ \"Data\"");
  EXPECT_EQ(GetRuleText(fresh, layout::kInfo), "Mine");
  EXPECT_EQ(GetRuleListItems(fresh, layout::kProtectPathList),
            std::vector<std::string>{"/srv/Data/*"});
  EXPECT_EQ(GetRuleListItems(fresh, layout::kProtectFileList),
            std::vector<std::string>{"/srv/a.txt"});
  EXPECT_EQ(host.BuildRule(fresh, 0), 0);
  EXPECT_EQ(host.GetLastErrorText(),
            "自動設定プラグインの実行時にエラーが発生しました。\r\n"
            "保護対象となるソフトがインストールされていないなどの原因が考えられます。");
}

TEST_F(HaldorSoTest, AChangedLastByteIsNotHaldorAnyMore) {
  std::string path = root_ + "/Template/Plugins/Haldor.so";
  std::string bytes = ReadFile(path);
  bytes.back() ^= 0x01;
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  CountingPrompt prompt;
  CProtectRulePlugin host(folders_, &prompt, nullptr);
  EXPECT_EQ(host.Load(Template()), -1);
  EXPECT_EQ(prompt.shown, 1);
}

}  // namespace
}  // namespace tolvan::editor

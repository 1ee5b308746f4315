/*
 * Tests CHaldorPlugin against FakeDialogs, which answers from a DialogScript owned by the fixture
 * and records what the plugin passed to each dialog. Each test builds a plugin with Make(), calls
 * PreClearOldRule, InitRule, ExecPluginUI and BuildRule as its case needs, and reads the rule back
 * through the workspace accessors. Rule() wraps rule_doc_ anew at each call, so everything seen
 * across calls lives in the document, not in a wrapper.
 */
#include "plugins/folder/haldor_plugin.h"

#include <gtest/gtest.h>

#include "common/workspace.h"

namespace tolvan::haldor {
namespace {

// The first four fields script the answers; seen_* and path_calls record what the plugin asked,
// for the checks.
struct DialogScript {
  bool available = true;
  // The default already ends in a separator, as the real path dialog returns it.
  std::optional<std::string> path = std::string("/data/Data/");
  bool info_ok = true;
  std::string name_override;  // when set, the administrator types this name
  std::string seen_initial;
  std::string seen_name;
  std::string seen_info;
  int path_calls = 0;
};

class FakeDialogs : public HaldorDialogs {
 public:
  // The pointer is not owned: the fixture's script_ must outlive every plugin made by Make().
  explicit FakeDialogs(DialogScript* script) : script_(script) {}
  bool Available() override { return script_->available; }
  std::optional<std::string> AskPath(void*, const std::string& initial) override {
    ++script_->path_calls;
    script_->seen_initial = initial;
    return script_->path;
  }
  bool AskInfo(void*, std::string* name, std::string* info) override {
    script_->seen_name = *name;
    script_->seen_info = *info;
    // Only the name can be overridden; the info comes back as the plugin sent it.
    if (!script_->name_override.empty()) *name = script_->name_override;
    return script_->info_ok;
  }

 private:
  DialogScript* script_;
};

class HaldorPluginTest : public ::testing::Test {
 protected:
  CHaldorPlugin Make() { return CHaldorPlugin(std::make_unique<FakeDialogs>(&script_)); }
  CProtectRule Rule() { return CProtectRule(rule_doc_.GetAccess("ProtectRule")); }
  std::vector<std::string> Paths() { return GetRuleListItems(Rule(), layout::kProtectPathList); }
  DialogScript script_;
  CWorkspace rule_doc_;
  CWorkspace template_doc_;
};

TEST_F(HaldorPluginTest, NewRuleFromAFolder) {
  struct Row {
    int accept_service;
    const char* path;
    const char* element;
    const char* title;
    const char* info;
  };
  // The rows cover both accept_service values, a folder with and without its trailing separator,
  // and the root folder.
  for (const Row& row :
       {Row{1, "/data/Data", "/data/Data/*", "保護フォルダ \"Data\"",
            "フォルダ \"Data\" 内のファイルを全て保護します。"},
        Row{0, "/data/Data/", "/data/Data/*", "隔離フォルダ \"Data\"",
            "特別に重要なデータを保護します。"},
        Row{1, "/", "/*", "保護フォルダ \"/\"", "フォルダ \"/\" 内のファイルを全て保護します。"}}) {
    // Each row gets its own document, so no row sees another's lists, while script_ is shared and
    // rewritten per row.
    CWorkspace doc;
    CProtectRule rule(doc.GetAccess("ProtectRule"));
    SetRuleInt(rule, layout::kAcceptService, row.accept_service);
    script_.path = row.path;
    CHaldorPlugin plugin = Make();
    CProtectRule tmpl(template_doc_.GetAccess("ProtectRule"));
    // No PreClearOldRule has run, so the saved fields are empty and InitRule adds nothing.
    ASSERT_EQ(plugin.InitRule(rule, tmpl, 1), 0);
    ASSERT_EQ(plugin.ExecPluginUI(nullptr, rule, 1), 0);
    // A new rule never seeds the path dialog.
    EXPECT_EQ(script_.seen_initial, "");
    EXPECT_EQ(GetRuleListItems(rule, layout::kProtectPathList),
              std::vector<std::string>{row.element});
    EXPECT_EQ(script_.seen_name, row.title);
    EXPECT_EQ(script_.seen_info, row.info);
    EXPECT_EQ(GetRuleText(rule, layout::kTitle), row.title);
    EXPECT_EQ(GetRuleText(rule, layout::kInfo), row.info);
    EXPECT_EQ(plugin.BuildRule(rule, 1), 0);
  }
}

TEST_F(HaldorPluginTest, ReinitialisationCarriesFolderAndTextsOver) {
  CWorkspace old_doc;
  CProtectRule old_rule(old_doc.GetAccess("ProtectRule"));
  SetRuleText(old_rule, layout::kTitle, "My folder");
  SetRuleText(old_rule, layout::kInfo, "Mine");
  GetRuleList(old_rule, layout::kProtectPathList).Add("/srv/Data/*");
  GetRuleList(old_rule, layout::kProtectPathList).Add("/srv/Extra/*");
  GetRuleList(old_rule, layout::kProtectFileList).Add("/srv/one.txt");
  CProtectRule tmpl(template_doc_.GetAccess("ProtectRule"));
  // The fresh copy of the template already names one of the files, in other case.
  GetRuleList(Rule(), layout::kProtectFileList).Add("/SRV/ONE.TXT");

  CHaldorPlugin plugin = Make();
  ASSERT_EQ(plugin.PreClearOldRule(old_rule, tmpl), 0);
  // new_rule 0 takes the re-initialisation path through ExecPluginUI below.
  ASSERT_EQ(plugin.InitRule(Rule(), tmpl, 0), 0);
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/srv/Data/*", "/srv/Extra/*"}));
  // "/srv/one.txt" is not added beside the template's "/SRV/ONE.TXT", which differs only in case.
  EXPECT_EQ(GetRuleListItems(Rule(), layout::kProtectFileList),
            std::vector<std::string>{"/SRV/ONE.TXT"});
  EXPECT_EQ(GetRuleText(Rule(), layout::kTitle), "My folder");

  script_.path = "/srv/Data/";
  ASSERT_EQ(plugin.ExecPluginUI(nullptr, Rule(), 0), 0);
  // The first saved path with its '*' removed.
  EXPECT_EQ(script_.seen_initial, "/srv/Data/");
  // Texts that are not empty are not regenerated on re-initialisation.
  EXPECT_EQ(script_.seen_name, "My folder");
  EXPECT_EQ(script_.seen_info, "Mine");
  // Choosing the same folder rewrites element 0 with an unchanged value.
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/srv/Data/*", "/srv/Extra/*"}));

  // A new folder replaces only the first element.
  script_.path = "/srv/Other";
  script_.name_override = "Renamed";
  ASSERT_EQ(plugin.ExecPluginUI(nullptr, Rule(), 0), 0);
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/srv/Other/*", "/srv/Extra/*"}));
  EXPECT_EQ(GetRuleText(Rule(), layout::kTitle), "Renamed");
}

// A title already on the rule is overwritten with the empty saved title.
TEST_F(HaldorPluginTest, NewRuleWithoutPreClearGetsEmptyTexts) {
  SetRuleText(Rule(), layout::kTitle, "template title");
  CHaldorPlugin plugin = Make();
  ASSERT_EQ(plugin.InitRule(Rule(), CProtectRule(template_doc_.GetAccess("ProtectRule")), 1), 0);
  EXPECT_EQ(GetRuleText(Rule(), layout::kTitle), "");
}

TEST_F(HaldorPluginTest, CancelledOrUnavailableDialogs) {
  CHaldorPlugin plugin = Make();
  script_.path = std::nullopt;
  // -100 is kResultCancelled, the answer to a cancelled path dialog.
  EXPECT_EQ(plugin.ExecPluginUI(nullptr, Rule(), 1), -100);
  script_.path = "/data/X";
  script_.info_ok = false;
  // A cancelled info dialog also gives -100, even though the path dialog was accepted.
  EXPECT_EQ(plugin.ExecPluginUI(nullptr, Rule(), 1), -100);
  script_.available = false;
  int calls = script_.path_calls;
  // -1 means unavailable dialogs; path_calls staying the same shows AskPath was never reached.
  EXPECT_EQ(plugin.ExecPluginUI(nullptr, Rule(), 1), -1);
  EXPECT_EQ(script_.path_calls, calls);
  // The failure leaves no error text behind.
  EXPECT_EQ(plugin.GetLastErrorInfo(), "");
}

}  // namespace
}  // namespace tolvan::haldor

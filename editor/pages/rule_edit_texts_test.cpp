// The fields of the rule edit dialog's pages and the check boxes they write back.
#include "editor/pages/rule_edit_texts.h"

#include <gtest/gtest.h>

#include "editor/pages/rule_page_fixture_testing.h"
#include "platform/scratch_folder_testing.h"

namespace tolvan::pages {
namespace {

// Fixture that writes a template tree into a scratch folder and loads it before each test, so
// every test starts with an empty rule list of its own.
class RuleEditTexts : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tree must exist before Load reads it, since ReadBasicPage looks up a rule's category by
    // name in the loaded catalogue.
    testing::WriteTemplateTree(program_);
    templates_.Load();
  }
  CProtectRule Rule(int index) {
    // A new editor is built on each call, so every read goes back to the stored settings and sees
    // earlier writes and list changes.
    return CProtectRule(CProtectRuleEditor(settings_).GetRuleList().GetItem(index));
  }
  // Members are built in declaration order, so scratch_ comes first and its path is ready for
  // program_ and settings_, and program_ is ready for templates_.
  test_support::ScratchFolder scratch_{"rule_edit_texts"};
  std::string program_ = scratch_.Path() + "/program/";
  CProtectRuleTemplateManager templates_{program_};
  CSettingManager settings_{nullptr, scratch_.Path() + "/"};
};

TEST(RuleEditTextHelpers, JoinAndNumber) {
  const struct {
    std::vector<std::string> items;
    std::string joined;
  } joins[] = {
      {{" *.odt", "*.ods "}, "*.odt *.ods"},
      {{" ", ""}, ""},
      {{}, ""},
      {{"\t*.odt", "*.ods\r\n"}, "*.odt *.ods"},
      {{"\n", "*.a\tb", "\v\f"}, "*.a\tb"},
      {{"*.x", "", "*.y"}, "*.x  *.y"},
  };
  // The cases cover trimmed ends, an all-blank list, an empty list, tabs and line breaks at the
  // ends, an inner tab kept as it is, and an empty inner item leaving two spaces.
  for (const auto& join : joins) EXPECT_EQ(JoinTrimmed(join.items), join.joined);
  EXPECT_EQ(NumberedLines({"/a", "/b"}), "[1] /a\r\n[2] /b\r\n");
  std::string long_path(10000, 'x');
  // A 10000-character path must come back whole after its "[1] " prefix.
  EXPECT_EQ(NumberedLines({long_path}), "[1] " + long_path + "\r\n");
  EXPECT_EQ(ProgramFileName("/usr/bin/gedit"), "gedit");
  EXPECT_EQ(ProgramFileName("C:\\Windows\\notepad.exe"), "notepad.exe");
  EXPECT_EQ(ProgramFileName("plain"), "plain");
  // A trailing separator leaves an empty file name.
  EXPECT_EQ(ProgramFileName("/usr/bin/"), "");
}

TEST_F(RuleEditTexts, BasicPage) {
  // Three rules: a file rule in a known category with both lists filled, a rule whose category
  // "Gone" is not in the catalogue and whose lists are empty, and a registry rule.
  testing::AddRuleTo(settings_, {.name = "f", .category = "Office", .title = "文書",
                                 .info = "説明\r\n二行", .protect_paths = {"/a", "/b"},
                                 .protect_files = {"*.odt", "*.ods"}});
  testing::AddRuleTo(settings_, {.name = "e", .category = "Gone"});
  testing::AddRuleTo(settings_, {.name = "r", .category = "Startup",
                                 .protect_paths = {"HKLM\\Run"}, .protect_files = {"*.x"},
                                 .event_type = "RegistryAccess"});
  BasicPageTexts file = ReadBasicPage(Rule(0), templates_);
  EXPECT_EQ(file.rule_name, "文書");
  // The category field shows the catalogue title of "Office", which here is the same text as the
  // rule's own title.
  EXPECT_EQ(file.category, "文書");
  EXPECT_EQ(file.description, "説明\r\n二行");
  EXPECT_EQ(file.target, "ファイルシステム");
  EXPECT_EQ(file.extensions, "*.odt *.ods");
  EXPECT_EQ(file.paths, "[1] /a\r\n[2] /b\r\n");
  // Rule(1) has empty lists, so both the all-file-types and the whole-computer texts appear.
  BasicPageTexts empty = ReadBasicPage(Rule(1), templates_);
  EXPECT_EQ(empty.category, "不明");
  EXPECT_EQ(empty.extensions, "このルールは、全ての形式のファイルを保護します。");
  EXPECT_EQ(empty.paths, "このルールは、コンピュータ全体を保護します。");
  BasicPageTexts registry = ReadBasicPage(Rule(2), templates_);
  EXPECT_EQ(registry.category, "自動起動");
  EXPECT_EQ(registry.target, "レジストリ");
  // The registry rule's "*.x" pattern is replaced by the fixed "-".
  EXPECT_EQ(registry.extensions, "-");
}

TEST_F(RuleEditTexts, ExclusionPageDefaultsAndWriteBack) {
  testing::AddRuleTo(settings_, {.name = "x"});
  // A newly added rule reads with all three acceptance check boxes checked.
  ExclusionPageState state = ReadExclusionPage(Rule(0));
  EXPECT_TRUE(state.accept_exclusion_program && state.accept_service && state.accept_explorer);
  EXPECT_EQ(state.extensions, "- 無し -");
  EXPECT_EQ(state.paths, "- 無し -");
  // The exclusion lists are changed through fresh Rule(0) handles, and the next read picks the
  // changes up.
  GetRuleList(Rule(0), layout::kExclusionFileList).Add("*.tmp");
  GetRuleList(Rule(0), layout::kExclusionPathList).Add("/tmp");
  state = ReadExclusionPage(Rule(0));
  EXPECT_EQ(state.extensions, "*.tmp");
  EXPECT_EQ(state.paths, "[1] /tmp\r\n");
  state.accept_service = false;
  // Only accept_service was cleared, so the other two values must stay 1.
  WriteExclusionPage(Rule(0), state);
  EXPECT_EQ(GetRuleInt(Rule(0), layout::kAcceptService), 0);
  EXPECT_EQ(GetRuleInt(Rule(0), layout::kAcceptExplorer), 1);
  EXPECT_EQ(GetRuleInt(Rule(0), layout::kAcceptExclusionProgram), 1);
}

TEST_F(RuleEditTexts, SecurityPageIsTheInverseOfRuntimeRuleUpdate) {
  testing::AddRuleTo(settings_, {.name = "x"});
  SecurityPageState state = ReadSecurityPage(Rule(0));
  // A newly added rule reads with both check boxes unchecked.
  EXPECT_FALSE(state.deny_unlisted);
  EXPECT_FALSE(state.unload_protect);
  // The braces fill deny_unlisted and then unload_protect, in declaration order.
  WriteSecurityPage(Rule(0), {true, true});
  EXPECT_EQ(GetRuleInt(Rule(0), layout::kRuntimeRuleUpdate), 0);
  EXPECT_EQ(GetRuleInt(Rule(0), layout::kAcceptIfNoUI), 1);
  EXPECT_EQ(GetRuleInt(Rule(0), layout::kUnloadProtect), 1);
  EXPECT_TRUE(ReadSecurityPage(Rule(0)).deny_unlisted);
  // Unchecking flips RuntimeRuleUpdate and AcceptIfNoUI back together.
  WriteSecurityPage(Rule(0), {false, false});
  EXPECT_EQ(GetRuleInt(Rule(0), layout::kRuntimeRuleUpdate), 1);
  EXPECT_EQ(GetRuleInt(Rule(0), layout::kAcceptIfNoUI), 0);
  EXPECT_EQ(GetRuleInt(Rule(0), layout::kUnloadProtect), 0);
}

}  // namespace
}  // namespace tolvan::pages

// What a rule page shows of the settings: the protection summary and description of each
// listed rule, the page's filter by rule type and category, the identity of a listed rule
// by position and name, and the category combo box entries.
#include "editor/pages/rule_list_format.h"

#include <gtest/gtest.h>

#include "editor/pages/rule_page_fixture_testing.h"
#include "platform/scratch_folder_testing.h"

namespace tolvan::pages {
namespace {

using testing::AddRuleTo;
using testing::RuleFacts;

TEST(RuleListFormat, ProtectSummary) {
  struct Case {
    std::vector<std::string> paths;
    std::vector<std::string> files;
    bool file_rule;
    std::string shown;
  } cases[] = {
      {{}, {}, true, "保護対象: * (*.*)"},
      {{}, {}, false, "保護対象: *"},
      {{"/home/u/文書"}, {}, true, "保護対象: /home/u/文書 (*.*)"},
      {{"/a", "/b"}, {"*.odt", "*.ods"}, true, "保護対象: /a (*.odt *.ods)"},
      {{"HKLM\\Software\\Run"}, {"*.x"}, false, "保護対象: HKLM\\Software\\Run"},
      {{""}, {""}, true, "保護対象:  ()"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatProtectSummary(c.paths, c.files, c.file_rule), c.shown);
  }
}

TEST(RuleListFormat, DescriptionJoinsLines) {
  EXPECT_EQ(FormatRuleDescription("一行目\r\n二行目\r\n"), "一行目 二行目 ");
  EXPECT_EQ(FormatRuleDescription("a\nb\rc"), "a\nb\rc");
  EXPECT_EQ(FormatRuleDescription("\r\n\r\n"), "  ");
  EXPECT_EQ(FormatRuleDescription(""), "");
}

class RuleListRead : public ::testing::Test {
 protected:
  test_support::ScratchFolder scratch_{"rule_list_read"};
  CSettingManager settings_{nullptr, scratch_.Path() + "/"};
  CWorkspaceListAccess Rules() { return CProtectRuleEditor(settings_).GetRuleList(); }
};

TEST_F(RuleListRead, FiltersByTypeAndCategoryInListOrder) {
  AddRuleTo(settings_, {.name = "a", .category = "Office", .title = "A"});
  AddRuleTo(settings_, {.name = "b", .rule_type = "SystemGuard", .category = "Office"});
  AddRuleTo(settings_, {.name = "c", .category = "Mail", .title = "C",
                        .info = "x\r\ny", .protect_paths = {"/m"}});
  AddRuleTo(settings_, {.name = "d", .category = "Office", .title = "D",
                        .event_type = "RegistryAccess"});
  // A rule without a RuleType is a LeakGuard rule.
  {
    CProtectRuleEditor editor(settings_);
    SetRuleText(editor.AddRule(), layout::kName, "e");
  }
  std::vector<RuleListEntry> all = ReadRuleList(Rules(), "LeakGuard", "");
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].name, "a");
  EXPECT_EQ(all[0].position, 0);
  EXPECT_EQ(all[1].name, "c");
  EXPECT_EQ(all[1].position, 2);
  EXPECT_EQ(all[1].description, "x y");
  EXPECT_EQ(all[1].summary, "保護対象: /m (*.*)");
  EXPECT_EQ(all[2].summary, "保護対象: *");
  EXPECT_EQ(all[3].name, "e");
  EXPECT_EQ(all[3].position, 4);
  std::vector<RuleListEntry> office = ReadRuleList(Rules(), "LeakGuard", "Office");
  ASSERT_EQ(office.size(), 2u);
  EXPECT_EQ(office[1].name, "d");
  EXPECT_EQ(ReadRuleList(Rules(), "SystemGuard", "").size(), 1u);
  EXPECT_TRUE(ReadRuleList(Rules(), "Other", "").empty());
}

TEST_F(RuleListRead, ListedRuleFoundOnlyWhereItsNameStillIs) {
  for (const char* name : {"same", "same", "", ""}) AddRuleTo(settings_, {.name = name});
  std::vector<RuleListEntry> listed = ReadRuleList(Rules(), "LeakGuard", "");
  ASSERT_EQ(listed.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(FindListedRule(Rules(), listed[i]), i);
  // The first rule goes: every later entry now names a position that holds another rule
  // (or none), and none of them is taken for its neighbour.
  Rules().RemoveItem(0);
  EXPECT_EQ(FindListedRule(Rules(), listed[0]), 0);  // "same" moved up: same name, same place
  EXPECT_EQ(FindListedRule(Rules(), listed[1]), -1);  // position 1 now holds ""
  EXPECT_EQ(FindListedRule(Rules(), listed[2]), 2);
  EXPECT_EQ(FindListedRule(Rules(), listed[3]), -1);  // beyond the list
  RuleListEntry nowhere;
  nowhere.position = -1;
  EXPECT_EQ(FindListedRule(Rules(), nowhere), -1);
}

TEST_F(RuleListRead, CategoryChoicesFollowTheCatalogueAndTheRules) {
  std::string program = scratch_.Path() + "/program/";
  testing::WriteTemplateTree(program);
  CProtectRuleTemplateManager templates(program);
  templates.Load();
  auto titles = [&](std::string_view type) {
    std::vector<std::string> shown;
    for (const CategoryChoice& choice : BuildCategoryChoices(templates, Rules(), type)) {
      shown.push_back(choice.title + "=" + choice.name);
    }
    return shown;
  };
  EXPECT_EQ(titles("LeakGuard"), std::vector<std::string>{"全てのカテゴリー="});
  AddRuleTo(settings_, {.name = "m", .category = "Mail"});
  AddRuleTo(settings_, {.name = "o", .category = "Office"});
  AddRuleTo(settings_, {.name = "x", .category = "NoSuchCategory"});
  AddRuleTo(settings_, {.name = "s", .rule_type = "SystemGuard", .category = "Unused"});
  // Catalogue order (Office before Mail); Unused is named only by a SystemGuard rule; an
  // unknown category is listed under "全てのカテゴリー" only. A category is matched by its
  // name alone, whichever rule type its folder has, so a rule filed under a category of the
  // other type can still be filtered on its own page.
  EXPECT_EQ(titles("LeakGuard"),
            (std::vector<std::string>{"全てのカテゴリー=", "文書=Office", "メール=Mail"}));
  EXPECT_EQ(titles("SystemGuard"),
            (std::vector<std::string>{"全てのカテゴリー=", "未使用=Unused"}));
}

}  // namespace
}  // namespace tolvan::pages

/*
 * Tests the base manager through a subclass that appends named rules: lookup by exact name and by
 * the empty name, indexed access and its bounds, reading a document loaded from saved text, the
 * stored paths of the global lists and option, and the LastUpdate format under a fixed time zone.
 */
#include "common/rule_manager_base.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvan {
namespace {

using ::testing::ElementsAre;

// A manager whose document is filled by the test, as the rule file manager fills it.
class TestRuleManager : public CRuleManagerBase {
 public:
  // Appends a new rule item and sets only its Name, so each call adds one rule in order.
  void AddRule(const std::string& name) {
    CProtectRule rule(rule_list_.AddItem());
    SetRuleText(rule, layout::kName, name);
  }
};

TEST(RuleManagerBase, FindsRulesByExactName) {
  TestRuleManager manager;
  manager.AddRule("Word");
  manager.AddRule("Excel");
  manager.AddRule("Word");
  ASSERT_EQ(manager.GetRuleCount(), 3);
  // Two rules are named Word, at 0 and 2; the scan stops at the first.
  EXPECT_EQ(manager.FindRule("Word"), 0);
  EXPECT_EQ(manager.FindRule("Excel"), 1);
  // Lower case, a prefix and the empty name all miss, since the match is exact and every rule here
  // has a name.
  EXPECT_EQ(manager.FindRule("word"), -1);
  EXPECT_EQ(manager.FindRule("Wor"), -1);
  EXPECT_EQ(manager.FindRule(""), -1);
}

TEST(RuleManagerBase, ARuleWithoutANameIsFoundByTheEmptyName) {
  TestRuleManager manager;
  manager.AddRule("Named");
  // Writing a key at the next item path creates a second rule without a Name; its Name reads as
  // the default and so equals the empty name.
  CProtectRule(manager.GetDocument().GetAccess("Setting::ProtectRule::ProtectRule_0001"))
      .SetString("Other", "x");
  EXPECT_EQ(manager.FindRule(""), 1);
}

TEST(RuleManagerBase, GetRuleFollowsRuleOrderAndRefusesOtherIndexes) {
  TestRuleManager manager;
  manager.AddRule("First");
  manager.AddRule("Second");
  CProtectRule rule;
  manager.GetRule(1, rule);
  EXPECT_EQ(GetRuleText(rule, layout::kName), "Second");
  // Items are named with four digits counted from 0000, so index 1 is ProtectRule_0001.
  EXPECT_EQ(rule.GetPath(), "Setting::ProtectRule::ProtectRule_0001::");
  // With two rules, 2 is one past the end and -1 below the start.
  EXPECT_THROW(manager.GetRule(2, rule), std::invalid_argument);
  EXPECT_THROW(manager.GetRule(-1, rule), std::invalid_argument);
}

TEST(RuleManagerBase, ReadsTheDocumentItHolds) {
  TestRuleManager manager;
  CWorkspace source;
  CWorkspaceAccess setting = source.GetAccess("Setting");
  CWorkspaceStringList(setting, "BlockProgramList").Add("/usr/bin/nc");
  CWorkspaceStringList(setting, "ExclusionProgramList").Add("/usr/bin/backup");
  CWorkspaceStringList(setting, "ExclusionProgramList").Add("/usr/bin/indexer");
  setting.SetString("GlobalOption::UnloadProtect", "1");
  CWorkspaceListAccess(setting, "ProtectRule").AddItem().SetString("Name", "Docs");
  // The manager's bound accessors read whatever the loaded text holds, so every check below reads
  // the copied source.
  ASSERT_EQ(manager.GetDocument().LoadText(source.SaveText()), 0);

  EXPECT_EQ(manager.GetRuleCount(), 1);
  EXPECT_EQ(manager.FindRule("Docs"), 0);
  std::vector<std::string> items;
  manager.GetBlockProgramList().GetAll(items);
  EXPECT_THAT(items, ElementsAre("/usr/bin/nc"));
  manager.GetExclusionProgramList().GetAll(items);
  EXPECT_THAT(items, ElementsAre("/usr/bin/backup", "/usr/bin/indexer"));
  EXPECT_EQ(GetGlobalUnloadProtect(manager.GetSetting()), 1);
}

TEST(RuleManagerBase, GlobalListsAndOptionsLiveAtTheirStoredPaths) {
  TestRuleManager manager;
  EXPECT_EQ(GetGlobalUnloadProtect(manager.GetSetting()), 0);
  SetGlobalUnloadProtect(manager.GetSetting(), 1);
  manager.GetBlockProgramList().Add("/usr/bin/a", 1, 1);
  // The upper-case path, added with the same arguments, leaves no second entry, as the 0001 check
  // below confirms.
  manager.GetBlockProgramList().Add("/USR/BIN/A", 1, 1);
  manager.GetExclusionProgramList().Add("/usr/bin/b");
  CWorkspaceAccess root = manager.GetDocument().GetAccess("");
  EXPECT_EQ(root.GetString("Setting::GlobalOption::UnloadProtect"), "1");
  EXPECT_EQ(root.GetString("Setting::BlockProgramList::BlockProgramList_0000"), "/usr/bin/a");
  // The second argument is the value returned when the key is absent.
  EXPECT_EQ(root.GetString("Setting::BlockProgramList::BlockProgramList_0001", "none"), "none");
  EXPECT_EQ(root.GetString("Setting::ExclusionProgramList::ExclusionProgramList_0000"),
            "/usr/bin/b");
  EXPECT_EQ(manager.GetDocument().GetType(), "CWorkspace");
}

TEST(LastUpdate, IsLocalTimeInTheStoredFormat) {
  const char* saved = std::getenv("TZ");
  std::string saved_tz = saved ? saved : "";
  // POSIX "JST-9" is nine hours east of UTC; tzset makes localtime_r use it, so epoch second 0
  // reads as 09:00.
  setenv("TZ", "JST-9", 1);
  tzset();
  EXPECT_EQ(FormatLastUpdate(0), "1970/01/01 09:00:00");
  TestRuleManager manager;
  StampLastUpdate(manager.GetSetting(), 1765548309);  // 2025-12-12 14:05:09 UTC
  EXPECT_EQ(manager.GetSetting().GetString("LastUpdate"), "2025/12/12 23:05:09");
  // TZ is restored and tzset rerun, so later tests see the previous zone.
  if (saved) setenv("TZ", saved_tz.c_str(), 1); else unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace tolvan

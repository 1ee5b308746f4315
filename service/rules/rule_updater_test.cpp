// A remembered answer names its rule by position (the request's group) and confirms it by
// name, in the rule file and in any other holder of the rules alike.
#include "service/rules/rule_updater.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "common/protect_rule.h"
#include "common/rule_manager_base.h"
#include "common/workspace_list_access.h"
#include "service/rules/rule_file_manager.h"

namespace tolvan {
namespace {

// Rules "Docs", "Docs" (a copy under the same name), "" (unnamed), "Mail".
void AddRules(CRuleManagerBase& rules) {
  // The order fixes the indices: 0 and 1 are both "Docs", 2 is unnamed and 3 is "Mail". This lets
  // the cases tell a lookup by position apart from a lookup by name.
  for (const char* name : {"Docs", "Docs", "", "Mail"}) {
    CProtectRule rule(CWorkspaceListAccess(rules.GetSetting(), layout::kProtectRuleList).AddItem());
    SetRuleText(rule, layout::kName, name);
  }
}

// Gives one count per rule in index order, so a result such as {0, 1, 0, 0} shows exactly which
// position took the program.
std::vector<size_t> AcceptedCounts(CRuleManagerBase& rules) {
  std::vector<size_t> counts;
  for (int i = 0; i < rules.GetRuleCount(); ++i) {
    CProtectRule rule;
    rules.GetRule(i, rule);
    counts.push_back(GetRuleListItems(rule, layout::kAcceptProgramList).size());
  }
  return counts;
}

// mkdtemp fills in the XXXXXX part with a fresh directory, and the destructor removes it with its
// contents. File() names a file that does not exist yet, so its existence later shows whether
// anything was saved.
class ScratchFolder {
 public:
  ScratchFolder() {
    char pattern[] = "/tmp/rule_updater_test.XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~ScratchFolder() { std::filesystem::remove_all(path_); }
  std::string File() const { return path_ + "/Setting.xml"; }

 private:
  std::string path_;
};

TEST(RuleUpdater, TheRuleAtThePositionTakesTheProgramOnlyUnderItsOwnName) {
  struct Case {
    const char* what;
    int index;
    const char* name;
    int result;
    std::vector<size_t> accepted;
  } cases[] = {
      {"the second of two rules sharing a name", 1, "Docs", 0, {0, 1, 0, 0}},
      {"the position holds another rule", 3, "Docs", -1, {0, 0, 0, 0}},
      {"an unnamed rule", 2, "", -1, {0, 0, 0, 0}},
      {"out of range", 4, "Docs", -1, {0, 0, 0, 0}},
      {"negative", -1, "Docs", -1, {0, 0, 0, 0}},
  };
  // Each case gets its own folder and its own manager, so no addition or saved file carries over
  // from one case to the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder folder;
    CRuleFileManager file(nullptr, folder.File());
    AddRules(file);
    // In the first case index 1 is in range and holds "Docs", so rule 1 takes the program and rule
    // 0 does not, even though it has the same name.
    EXPECT_EQ(file.AddAcceptProgramAt(c.index, c.name, "/usr/bin/editor"), c.result);
    EXPECT_EQ(AcceptedCounts(file), c.accepted);
    // A second manager on the same path sees only what reached the disk. On success it must load
    // the same counts; on failure the file must never have been written.
    CRuleFileManager saved(nullptr, folder.File());
    if (c.result == 0) {
      ASSERT_EQ(saved.Load(), 0);
      EXPECT_EQ(AcceptedCounts(saved), c.accepted) << "saved";
    } else {
      EXPECT_FALSE(std::filesystem::exists(folder.File())) << "nothing saved";
    }
  }
}

// Uses a plain CRuleManagerBase with no file behind it. The unnamed rule at index 2 exists, yet ""
// is refused before any lookup, while "Mail" resolves to index 3.
TEST(RuleUpdater, AnEmptyNameNeverNamesARule) {
  CRuleManagerBase rules;
  AddRules(rules);
  CRuleFileManager updater;  // only its core operations are used here
  EXPECT_EQ(updater.AddAcceptProgramCore(rules, "", "/usr/bin/editor"), -1);
  EXPECT_EQ(updater.AddAcceptProgramCore(rules, "Mail", "/usr/bin/editor"), 0);
  EXPECT_EQ(AcceptedCounts(rules), (std::vector<size_t>{0, 0, 0, 1}));
}

}  // namespace
}  // namespace tolvan

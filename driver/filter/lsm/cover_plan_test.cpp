/*
 * Checks how file path patterns map to the folders to walk, and which rule records PlanCover
 * merges, skips or counts as unbounded.
 */
#include "driver/filter/lsm/cover_plan.h"

#include <gtest/gtest.h>

#include "driver/core/record_fixtures.h"

namespace tolvan {
namespace {

// A wildcard right after the folder's last '/' sets creation, as in "/HOME/A/<.TXT". One later in
// a name, as in "/HOME/A/SE?RET.TXT", leaves creation false. deep needs a '/', '*' or '<' after
// the folder, so that '?' does not set it, while "/HOME/A/SE?RET/X" is deep through its '/'.
TEST(CoverFolderOf, TakesTheLiteralFolderInFrontOfThePattern) {
  struct Case {
    std::u16string pattern;
    bool found;
    std::u16string folder;
    bool creation;
    bool deep;
  } cases[] = {
      {u"/HOME/A/SECRET/*", true, u"/HOME/A/SECRET/", true, true},
      {u"/HOME/A/SECRET/*.DOCX", true, u"/HOME/A/SECRET/", true, true},
      {u"/HOME/A/SECRET.TXT", true, u"/HOME/A/", false, false},
      {u"/HOME/A/SEC*", true, u"/HOME/A/", false, true},
      {u"/HOME/A/SE?RET/X", true, u"/HOME/A/", false, true},
      {u"/HOME/A/SE?RET.TXT", true, u"/HOME/A/", false, false},
      {u"/*", true, u"/", true, true},
      {u"/", true, u"/", false, false},
      {u"*/SECRET/*", false, u"", false, false},
      {u"?HOME", false, u"", false, false},
      {u"", false, u"", false, false},
      {u"HOME/A", false, u"", false, false},
      {u"/HOME/A/<.TXT", true, u"/HOME/A/", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern.begin(), c.pattern.end()));
    CoverFolder f;
    ASSERT_EQ(CoverFolderOf(c.pattern, &f), c.found);
    if (!c.found) continue;
    EXPECT_EQ(f.folder, c.folder);
    EXPECT_EQ(f.creation, c.creation);
    EXPECT_EQ(f.deep, c.deep);
  }
}

TEST(PlanCover, WalksEachFolderOnceAndSkipsRegistryAndNonPathRecords) {
  RuleTable table;
  using fixtures::PathRecord;
  // Uploaded last first: the walk order is the reverse of the Add order.
  ASSERT_EQ(table.Add(PathRecord(1, u"/DATA/*", OpBlock)), 0u);
  ASSERT_EQ(table.Add(PathRecord(1, u"/DATA/ONE.TXT", OpBlock)), 0u);
  ASSERT_EQ(table.Add(PathRecord(2, u"\\REGISTRY\\X", OpBlock, OpNext, 0, EventRegistry)), 0u);
  ASSERT_EQ(table.Add(fixtures::PidRecord(3, {1}, OpBlock)), 0u);
  ASSERT_EQ(table.Add(PathRecord(4, u"*\\SECRET", OpBlock)), 0u);
  ASSERT_EQ(table.Add(PathRecord(5, u"/HOME/B/NOTE.TXT", OpAsk)), 0u);
  table.Publish();
  // The two /DATA patterns merge into one folder, which takes creation and deep from the first of
  // them. The registry record fails the event check, and the pid record is not a path comparison.
  // "*\\SECRET" has no leading '/', so it only raises unbounded.
  CoverPlan plan = PlanCover(*table.Current());
  ASSERT_EQ(plan.folders.size(), 2u);
  EXPECT_EQ(plan.folders[0], (CoverFolder{u"/HOME/B/", false, false}));
  EXPECT_EQ(plan.folders[1], (CoverFolder{u"/DATA/", true, true}));
  EXPECT_EQ(plan.unbounded, 1u);
}

}  // namespace
}  // namespace tolvan

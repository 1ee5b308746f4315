/*
 * Builds a rule document in memory, reads it back with ReadScannerStartSetting, and checks every
 * field. The first rule sets only a name, so its checks pin the read defaults: file access, read
 * only, no lists, no unload protection, boot-time protection off, accept if no UI on. The second
 * sets every switch and list away from those defaults, so a field read from the wrong key or
 * ignored shows up as a failure.
 */
#include "service/scanner/scanner_start_setting.h"

#include <gtest/gtest.h>

#include "common/workspace_list_access.h"

namespace tolvan {
namespace {

TEST(ScannerStartSetting, ReadsEveryRuleWithItsDefaults) {
  CRuleManagerBase rules;
  SetGlobalUnloadProtect(rules.GetSetting(), 1);
  // Each AddItem appends to the protect rule list, so the order of AddItem calls is the order
  // expected in setting.rules.
  CWorkspaceListAccess list(rules.GetSetting(), layout::kProtectRuleList);
  // A rule that says nothing: every default.
  CProtectRule plain(list.AddItem());
  SetRuleText(plain, layout::kName, "Plain");
  // A write-only registry rule with every list and every switch set.
  CProtectRule full(list.AddItem());
  SetRuleText(full, layout::kEventType, "RegistryAccess");
  // An explicit 0 checks that a stored zero overrides the read default, which the plain rule shows
  // as on.
  SetRuleInt(full, layout::kReadAccess, 0);
  SetRuleInt(full, layout::kWriteAccess, 1);
  SetRuleInt(full, layout::kExecuteAccess, 1);
  SetRuleInt(full, layout::kUnloadProtect, 1);
  SetRuleInt(full, layout::kBootTimeProtect, 1);
  SetRuleInt(full, layout::kAcceptIfNoUI, 0);
  // Two items on one list check that several items are read and that their order is kept.
  GetRuleList(full, layout::kProtectPathList).Add("HKLM\\SOFTWARE\\A");
  GetRuleList(full, layout::kProtectPathList).Add("HKU\\*\\B");
  GetRuleList(full, layout::kProtectFileList).Add("Run*");
  GetRuleList(full, layout::kExclusionPathList).Add("HKLM\\SOFTWARE\\A\\Tmp");
  GetRuleList(full, layout::kExclusionFileList).Add("*.bak");

  const ScannerStartSetting setting = ReadScannerStartSetting(rules);
  EXPECT_TRUE(setting.global_unload_protect);
  // ASSERT rather than EXPECT, so the indexing below never runs past the vectors.
  ASSERT_EQ(setting.rules.size(), 2u);
  ASSERT_EQ(setting.no_user.size(), 2u);

  const DriverRuleSource& a = setting.rules[0];
  // The plain rule never set an event type, so this is the read default.
  EXPECT_EQ(a.event_type, "FileAccess");
  EXPECT_TRUE(a.read_access);
  EXPECT_FALSE(a.write_access);
  EXPECT_FALSE(a.execute_access);
  EXPECT_TRUE(a.protect_paths.empty());
  EXPECT_FALSE(a.unload_protect);
  EXPECT_FALSE(setting.no_user[0].boot_time_protect);
  EXPECT_TRUE(setting.no_user[0].accept_if_no_ui);

  const DriverRuleSource& b = setting.rules[1];
  EXPECT_EQ(b.event_type, "RegistryAccess");
  EXPECT_FALSE(b.read_access);
  EXPECT_TRUE(b.write_access);
  EXPECT_TRUE(b.execute_access);
  EXPECT_EQ(b.protect_paths, (std::vector<std::string>{"HKLM\\SOFTWARE\\A", "HKU\\*\\B"}));
  EXPECT_EQ(b.protect_files, std::vector<std::string>{"Run*"});
  EXPECT_EQ(b.exclusion_paths, std::vector<std::string>{"HKLM\\SOFTWARE\\A\\Tmp"});
  EXPECT_EQ(b.exclusion_files, std::vector<std::string>{"*.bak"});
  EXPECT_TRUE(b.unload_protect);
  EXPECT_TRUE(setting.no_user[1].boot_time_protect);
  EXPECT_FALSE(setting.no_user[1].accept_if_no_ui);
}

}  // namespace
}  // namespace tolvan

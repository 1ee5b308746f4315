/*
 * Checks the self-protection plug-in over a scratch folder where only gnome-system-monitor exists,
 * so only that one of the two monitor candidates counts as installed. Init takes its environment
 * from a document destroyed before BuildRule runs, which shows the plug-in reads its own copy.
 */
#include "plugins/self/guard_plugin.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/scratch_folder_testing.h"
#include "plugins/skeleton/plugin_abi.h"

namespace tolvan::guard {
namespace {

namespace fs = std::filesystem;

class GuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.Path().empty());
    root_ = fs::canonical(scratch_.Path()).string();
    fs::create_directories(root_ + "/usr/bin");
    std::ofstream(root_ + "/usr/bin/gnome-system-monitor") << "";
  }
  // Init with an environment of these folders, from a document that is gone afterwards.
  void Init(CPlugin& plugin, const std::string& program, const std::string& settings) {
    CWorkspace environment_doc;
    CWorkspaceAccess environment = environment_doc.GetAccess(plugin::kEnvironmentNode);
    environment.SetString(plugin::kApplicationRootPathKey, program);
    environment.SetString(plugin::kSettingRootPathKey, settings);
    ASSERT_EQ(plugin.Init(environment), 0);
  }
  std::vector<std::string> Monitors() {
    return {root_ + "/usr/bin/gnome-system-monitor", root_ + "/usr/bin/xfce4-taskmanager"};
  }
  CProtectRule Rule() { return CProtectRule(doc_.GetAccess("ProtectRule")); }

  test_support::ScratchFolder scratch_{"guard"};
  std::string root_;
  CWorkspace doc_;
};

TEST_F(GuardTest, ProtectsTheSettingsAndProgramFoldersForItsOwnProgramsAndTheMonitor) {
  CPlugin plugin(Monitors());
  Init(plugin, "/opt/Orvantis/Tolvan/", "/var/lib/Orvantis/Tolvan/");
  GetRuleList(Rule(), layout::kProtectPathList).Add("/template/*");
  ASSERT_EQ(plugin.BuildRule(Rule(), 1), 0);
  EXPECT_EQ(GetRuleListItems(Rule(), layout::kProtectPathList),
            (std::vector<std::string>{"/template/*/*", "/var/lib/Orvantis/Tolvan/*",
                                      "/opt/Orvantis/Tolvan/*"}));
  // The own programs come first, in kOwnPrograms order. xfce4-taskmanager is left out because it
  // was never created.
  EXPECT_EQ(GetRuleListItems(Rule(), layout::kAcceptProgramList),
            (std::vector<std::string>{"/opt/Orvantis/Tolvan/TolvanService",
                                      "/opt/Orvantis/Tolvan/TolvanTray",
                                      "/opt/Orvantis/Tolvan/TolvanRuleEditor",
                                      root_ + "/usr/bin/gnome-system-monitor"}));
  plugin.Close();
}

TEST_F(GuardTest, ASecondBuildAddsNoDuplicateProgramsAndTheFlagMakesNoDifference) {
  CPlugin plugin(Monitors());
  Init(plugin, "/opt/T", "/var/lib/T");  // without trailing separators
  ASSERT_EQ(plugin.BuildRule(Rule(), 0), 0);
  ASSERT_EQ(plugin.BuildRule(Rule(), 1), 0);
  // Three own programs and one monitor: the second build adds no duplicate accept entries, and
  // new_rule 0 or 1 gives the same result.
  EXPECT_EQ(GetRuleListItems(Rule(), layout::kAcceptProgramList).size(), 4u);
  EXPECT_EQ(GetRuleListItems(Rule(), layout::kAcceptProgramList)[0], "/opt/TTolvanService");
  EXPECT_EQ(GetRuleListItems(Rule(), layout::kProtectPathList),
            (std::vector<std::string>{"/var/lib/T/*/*", "/opt/T/*/*", "/var/lib/T/*",
                                      "/opt/T/*"}));
}

TEST_F(GuardTest, AnEmptyEnvironmentNamesTheBareProgramsAndProtectsNoWildcard) {
  CPlugin plugin({});
  CWorkspace empty;
  ASSERT_EQ(plugin.Init(empty.GetAccess(plugin::kEnvironmentNode)), 0);
  ASSERT_EQ(plugin.BuildRule(Rule(), 1), 0);
  EXPECT_EQ(GetRuleListItems(Rule(), layout::kAcceptProgramList),
            (std::vector<std::string>{"TolvanService", "TolvanTray", "TolvanRuleEditor"}));
  // Both folders read as empty, and the protect list ends with one backslash-star item rather than
  // a bare "*".
  EXPECT_EQ(GetRuleListItems(Rule(), layout::kProtectPathList), std::vector<std::string>{"\\*"});
}

TEST_F(GuardTest, ExecPluginUIChangesNothing) {
  CPlugin plugin({});
  GetRuleList(Rule(), layout::kProtectPathList).Add("/x");
  // A null parent window is accepted, and the rule is left unchanged.
  EXPECT_EQ(plugin.ExecPluginUI(nullptr, Rule(), 1), 0);
  EXPECT_EQ(GetRuleListItems(Rule(), layout::kProtectPathList), std::vector<std::string>{"/x"});
}

}  // namespace
}  // namespace tolvan::guard

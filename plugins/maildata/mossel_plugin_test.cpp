/*
 * Tests the mail data plug-in over a fake tree of accounts and homes built by AccountFixture.
 * SetUp installs a Thunderbird binary with a relative symlink to it, and each test adds accounts
 * and mail folders. Build runs Init, BuildRule and Close on a fresh plug-in each time, over the
 * one doc_. Because doc_ outlives every Build, rule lists accumulate across calls within one test.
 */
#include "plugins/maildata/mossel_plugin.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/workspace.h"
#include "platform/account_fixture_testing.h"

namespace tolvan::mossel {
namespace {

namespace fs = std::filesystem;

class MosselTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(fixture_.Root().empty());
    // Canonical, so that expected paths built from root_ compare equal to the resolved paths the
    // plug-in reports.
    root_ = fs::canonical(fixture_.Root()).string();
    fixture_.Write("usr/lib/thunderbird/thunderbird", "");
    fs::create_directories(root_ + "/usr/bin");
    // The accept list must name the real file once, although two candidates reach it.
    fs::create_symlink("../lib/thunderbird/thunderbird", root_ + "/usr/bin/thunderbird");
  }
  // A Thunderbird profile `name` in `home` with the mail folders named.
  void AddThunderbirdProfile(const std::string& home, const std::string& name,
                             std::vector<std::string> folders) {
    std::string profile = fixture_.AddMozillaProfile(home, ".thunderbird", name);
    for (const std::string& folder : folders) fs::create_directories(profile + "/" + folder);
  }
  // may_search_all goes to the fixture's account source and new_rule to BuildRule. The Evolution
  // candidate is never created.
  int Build(bool may_search_all = true, int new_rule = 1) {
    platform::FileAccountSource accounts = fixture_.Source(may_search_all);
    CPlugin plugin(&accounts, {root_ + "/usr/bin/thunderbird",
                               root_ + "/usr/lib/thunderbird/thunderbird",
                               root_ + "/usr/bin/evolution"});
    EXPECT_EQ(plugin.Init(doc_.GetAccess("Environment")), 0);
    int result = plugin.BuildRule(Rule(), new_rule);
    plugin.Close();
    return result;
  }
  CProtectRule Rule() { return CProtectRule(doc_.GetAccess("ProtectRule")); }

  test_support::AccountFixture fixture_;
  std::string root_;
  CWorkspace doc_;
};

TEST_F(MosselTest, EveryEnabledUsersThunderbirdAndEvolutionMail) {
  fixture_.AddAccount("anna", 1000, "home/anna");
  fixture_.AddAccount("bo", 1001, "home/bo");
  fixture_.AddAccount("off", 1002, "home/off", "/bin/false");
  fixture_.AddAccount("gone", 1003, "home/gone", "/bin/bash", "$y$x", false);
  AddThunderbirdProfile("home/anna", "t.default", {"Mail", "ImapMail"});
  AddThunderbirdProfile("home/bo", "t.default", {"ImapMail"});
  fixture_.Folder("home/bo/.local/share/evolution/mail");
  // The Mail folder of "off", whose shell is /bin/false, must not appear below.
  AddThunderbirdProfile("home/off", "t.default", {"Mail"});
  GetRuleList(Rule(), layout::kProtectPathList).Add("/template/");
  ASSERT_EQ(Build(), 0);
  EXPECT_EQ(GetRuleListItems(Rule(), layout::kProtectPathList),
            (std::vector<std::string>{"/template/*",
                                      root_ + "/home/anna/.thunderbird/t.default/Mail/*",
                                      root_ + "/home/anna/.thunderbird/t.default/ImapMail/*",
                                      root_ + "/home/bo/.thunderbird/t.default/ImapMail/*",
                                      root_ + "/home/bo/.local/share/evolution/mail/*"}));
  // One accepted program out of three candidates: the symlink resolves to the second candidate's
  // file, and the Evolution path does not exist.
  EXPECT_EQ(GetRuleListItems(Rule(), layout::kAcceptProgramList),
            std::vector<std::string>{root_ + "/usr/lib/thunderbird/thunderbird"});
}

TEST_F(MosselTest, NoMailNotRootOrAProfileOutOfTheHomeIsMinusOne) {
  fixture_.AddAccount("anna", 1000, "home/anna");
  fixture_.AddAccount("bo", 1001, "home/bo");
  EXPECT_EQ(Build(), -1);
  fixture_.Folder("home/bo/.thunderbird/x/Mail");
  // Both entries point into bo's home, one by climbing out of anna's and one absolutely, so the
  // build still finds nothing.
  fixture_.Write("home/anna/.thunderbird/profiles.ini",
                 "[Profile0]\nPath=../../bo/.thunderbird/x\n"
                 "[Profile1]\nIsRelative=0\nPath=" + root_ + "/home/bo/.thunderbird/x\n");
  EXPECT_EQ(Build(), -1);
  fixture_.Folder("home/anna/.local/share/evolution/mail");
  // With may_search_all false the build gives -1 although anna now has Evolution mail, and adds
  // nothing.
  EXPECT_EQ(Build(false), -1);
  EXPECT_TRUE(GetRuleListItems(Rule(), layout::kProtectPathList).empty());
  // Searching allowed and new_rule 0 succeeds with only anna's Evolution folder, so bo's x/Mail
  // was never taken.
  EXPECT_EQ(Build(true, 0), 0);
  EXPECT_EQ(GetRuleListItems(Rule(), layout::kProtectPathList),
            std::vector<std::string>{root_ + "/home/anna/.local/share/evolution/mail/*"});
}

TEST_F(MosselTest, ExecPluginUIChangesNothing) {
  platform::FileAccountSource accounts = fixture_.Source();
  CPlugin plugin(&accounts, {});
  GetRuleList(Rule(), layout::kProtectPathList).Add("/x");
  EXPECT_EQ(plugin.ExecPluginUI(nullptr, Rule(), 1), 0);
  EXPECT_EQ(GetRuleListItems(Rule(), layout::kProtectPathList), std::vector<std::string>{"/x"});
}

}  // namespace
}  // namespace tolvan::mossel

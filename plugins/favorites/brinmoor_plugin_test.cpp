/*
 * Runs CPlugin end to end on a fixture account tree. SetUp installs Firefox ESR as a real file
 * behind two links, and the helpers lay out Firefox and Chromium profiles in homes. Build runs
 * Init, BuildRule and Close on a fresh plug-in against the shared workspace doc_. Each test reads
 * the rule's protect path list and accept program list back through Rule(), which wraps the same
 * workspace access each time, so later reads see what a Build wrote.
 */
#include "plugins/favorites/brinmoor_plugin.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/workspace.h"
#include "platform/account_fixture_testing.h"
#include "plugins/favorites/bookmark_stores.h"

namespace tolvan::brinmoor {
namespace {

namespace fs = std::filesystem;

class BrinmoorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(fixture_.Root().empty());
    root_ = fs::canonical(fixture_.Root()).string();
    fixture_.Write("usr/lib/firefox-esr/firefox-esr", "");
    fs::create_directories(root_ + "/usr/bin");
    fs::create_symlink(root_ + "/usr/lib/firefox-esr/firefox-esr", root_ + "/usr/bin/firefox-esr");
    // This link is relative, so /usr/bin/firefox reaches the real file in two steps: first
    // firefox-esr, then /usr/lib.
    fs::create_symlink("firefox-esr", root_ + "/usr/bin/firefox");
  }

  // A Firefox profile `name` in `home` (relative to the root), listed in profiles.ini.
  void AddFirefoxProfile(const std::string& home, const std::string& name) {
    // The profile is listed in profiles.ini, given a places.sqlite file and a bookmarkbackups
    // folder: one folder store and one file store per profile.
    std::string profile = fixture_.AddMozillaProfile(home, ".mozilla/firefox", name);
    std::ofstream(profile + "/places.sqlite") << "SQLite format 3";
    fs::create_directories(profile + "/bookmarkbackups");
  }
  void AddChromiumProfile(const std::string& home, const std::string& name) {
    fixture_.Write(home + "/.config/chromium/" + name + "/Bookmarks", "{}");
  }
  // Firefox installed as Debian does (two links to one program), Chromium not.
  std::vector<std::string> Programs() {
    // Both Chromium paths are missing and both Firefox links reach one file, so the accept list is
    // expected to hold one real path.
    return {root_ + "/usr/bin/firefox", root_ + "/usr/bin/firefox-esr",
            root_ + "/usr/bin/chromium", root_ + "/usr/lib/chromium/chromium"};
  }
  int Build(bool may_search_all = true) {
    // accounts lives until Build returns, past the plug-in's Close, so it outlives the plug-in as
    // CPlugin requires.
    platform::FileAccountSource accounts = fixture_.Source(may_search_all);
    CPlugin plugin(&accounts, Programs());
    EXPECT_EQ(plugin.Init(doc_.GetAccess("Environment")), 0);
    int result = plugin.BuildRule(Rule(), 1);
    plugin.Close();
    return result;
  }
  CProtectRule Rule() { return CProtectRule(doc_.GetAccess("ProtectRule")); }

  test_support::AccountFixture fixture_;
  std::string root_;
  CWorkspace doc_;
};

TEST_F(BrinmoorTest, EveryEnabledUsersFirefoxAndChromiumBookmarks) {
  fixture_.AddAccount("anna", 1000, "home/anna");
  fixture_.AddAccount("bo", 1001, "home/bo");
  // locked also gets a Firefox profile below, but its '!' password keeps it out of the expected
  // list; gone has no profile at all.
  fixture_.AddAccount("locked", 1002, "home/locked", "/bin/bash", "!");
  fixture_.AddAccount("gone", 1003, "home/gone", "/bin/bash", "$y$x", false);
  AddFirefoxProfile("home/anna", "a1.default");
  AddChromiumProfile("home/anna", "Default");
  AddFirefoxProfile("home/bo", "b1.default");
  AddFirefoxProfile("home/bo", "b2.work");
  AddChromiumProfile("home/bo", "Profile 1");
  // A Chromium profile folder without a Bookmarks file adds nothing.
  fixture_.Folder("home/bo/.config/chromium/NoBookmarks");
  AddFirefoxProfile("home/locked", "l.default");
  GetRuleList(Rule(), layout::kProtectPathList).Add("/template/path");

  ASSERT_EQ(Build(), 0);
  std::string ff = "/.mozilla/firefox/";
  EXPECT_EQ(GetRuleListItems(Rule(), layout::kProtectPathList),
            (std::vector<std::string>{
                "/template/path/*",
                root_ + "/home/anna" + ff + "a1.default/bookmarkbackups/*",
                root_ + "/home/bo" + ff + "b1.default/bookmarkbackups/*",
                root_ + "/home/bo" + ff + "b2.work/bookmarkbackups/*",
                root_ + "/home/anna" + ff + "a1.default/places.sqlit*",
                root_ + "/home/anna/.config/chromium/Default/Bookmark*",
                root_ + "/home/bo" + ff + "b1.default/places.sqlit*",
                root_ + "/home/bo" + ff + "b2.work/places.sqlit*",
                root_ + "/home/bo/.config/chromium/Profile 1/Bookmark*",
            }));
  // The real file behind the two Firefox links appears only once; the missing Chromium paths add
  // nothing.
  EXPECT_EQ(GetRuleListItems(Rule(), layout::kAcceptProgramList),
            std::vector<std::string>{root_ + "/usr/lib/firefox-esr/firefox-esr"});
}

TEST_F(BrinmoorTest, TheSameProfileForTwoAccountsInDifferentCaseIsProtectedOnce) {
  fixture_.AddAccount("anna", 1000, "home/Shared");
  fixture_.AddAccount("bo", 1001, "home/shared");
  AddFirefoxProfile("home/Shared", "x.default");
  // Two homes that differ only in case each have x.default, and only the "Shared" copies are kept:
  // two entries in all.
  AddFirefoxProfile("home/shared", "x.default");
  ASSERT_EQ(Build(), 0);
  EXPECT_EQ(GetRuleListItems(Rule(), layout::kProtectPathList),
            (std::vector<std::string>{
                root_ + "/home/Shared/.mozilla/firefox/x.default/bookmarkbackups/*",
                root_ + "/home/Shared/.mozilla/firefox/x.default/places.sqlit*"}));
}

TEST_F(BrinmoorTest, AProfilePathOutOfTheHomeIsRefused) {
  fixture_.AddAccount("anna", 1000, "home/anna");
  // bo's nologin shell keeps bo's own home out, so secret could only be reached through anna's
  // entries.
  fixture_.AddAccount("bo", 1001, "home/bo", "/usr/sbin/nologin");
  fixture_.Write("home/bo/secret/places.sqlite", "x");
  fixture_.Folder("home/bo/secret/bookmarkbackups");
  // Three profiles.ini routes lead out of anna's home: a ".." path into bo's home, an absolute
  // path with IsRelative=0, and a link placed in the profiles folder.
  fixture_.Write("home/anna/.mozilla/firefox/profiles.ini",
                 "[Profile0]\nPath=../../../bo/secret\n"
                 "[Profile1]\nIsRelative=0\nPath=" + root_ + "/home/bo/secret\n"
                 "[Profile2]\nPath=link\n");
  fs::create_symlink(root_ + "/home/bo/secret", root_ + "/home/anna/.mozilla/firefox/link");
  fs::create_directories(root_ + "/home/anna/.config");
  // The whole Chromium configuration folder is a link to bo's secret folder.
  fs::create_symlink(root_ + "/home/bo/secret", root_ + "/home/anna/.config/chromium");
  // Every route is refused, so nothing is found, the build gives -1 and the protect list stays
  // empty.
  EXPECT_EQ(Build(), -1);
  EXPECT_TRUE(GetRuleListItems(Rule(), layout::kProtectPathList).empty());
}

TEST_F(BrinmoorTest, NotRootOrNoBookmarksIsMinusOneAndTheRuleUnchanged) {
  fixture_.AddAccount("anna", 1000, "home/anna");
  // No profile exists yet, so the build gives -1.
  EXPECT_EQ(Build(), -1);
  AddFirefoxProfile("home/anna", "a.default");
  // With a profile present but a source that may not search all accounts, the build also gives -1;
  // the checks below show that neither failure wrote either list.
  EXPECT_EQ(Build(false), -1);
  EXPECT_TRUE(GetRuleListItems(Rule(), layout::kProtectPathList).empty());
  EXPECT_TRUE(GetRuleListItems(Rule(), layout::kAcceptProgramList).empty());
}

TEST_F(BrinmoorTest, TheNewRuleFlagMakesNoDifferenceAndProgramsComeOnce) {
  fixture_.AddAccount("anna", 1000, "home/anna");
  AddChromiumProfile("home/anna", "Default");
  platform::FileAccountSource accounts = fixture_.Source();
  // This plug-in gets no Init before BuildRule, and the new-rule flag passed is 0.
  CPlugin plugin(&accounts, Programs());
  // The accept list already holds the firefox-esr program spelled with "USR". After the build it
  // still has one entry, so the resolved program that matches it apart from case is not added
  // again.
  GetRuleList(Rule(), layout::kAcceptProgramList).Add(root_ + "/USR/lib/firefox-esr/firefox-esr");
  ASSERT_EQ(plugin.BuildRule(Rule(), 0), 0);
  EXPECT_EQ(GetRuleListItems(Rule(), layout::kAcceptProgramList).size(), 1u);
  // anna has only a Chromium profile, so its Bookmarks pattern is the sole protected path.
  EXPECT_EQ(GetRuleListItems(Rule(), layout::kProtectPathList),
            std::vector<std::string>{root_ + "/home/anna/.config/chromium/Default/Bookmark*"});
}

}  // namespace
}  // namespace tolvan::brinmoor

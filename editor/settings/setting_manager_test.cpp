// The setting manager and the rule editor view over a service held in memory and over the
// settings file: transactions, the modified flag, load, save, the newer-save check, and the
// reports of an unreadable file and a failed write.
#include "editor/settings/setting_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/command_packet.h"
#include "common/setting_layout.h"
#include "common/workspace_list_access.h"
#include "driver/filter/testing/daemon_process.h"
#include "editor/settings/protect_rule_editor.h"
#include "editor/settings/setting_test_support.h"
#include "editor/settings/setting_update_listener.h"

namespace tolvan {
namespace {

using testing::MemoryServiceControl;
using testing::RecordingView;

// A file that cannot be opened yields an empty string, which the byte-for-byte comparisons below
// treat as different content.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A missing Marker key reads as "", which the stray and rolled-back cases expect.
std::string Marker(CSettingManager& manager) { return manager.GetSetting().GetString("Marker"); }

class SettingManagerTest : public ::testing::Test {
 protected:
  // Nothing creates this folder in advance: the manager's load or save must make it.
  std::string Folder() { return scratch_.path() + "data/Orvantis/Tolvan/"; }
  std::string File() { return Folder() + "Setting.xml"; }

  testing::TempRuntimeDir scratch_;
  RecordingView view_;
};

// Marker goes "start", then "outer" at depth 1, then "inner" plus an Inner child at depth 2.
// Rolling back depth 2 restores the snapshot taken when it began, so Marker is "outer" and Inner
// is empty. Committing depth 1 is outermost and sets the flag.
TEST_F(SettingManagerTest, NestedTransactionsKeepTheOuterAndDropTheInnerChange) {
  CSettingManager manager(&view_, Folder());
  manager.GetSetting().SetString("Marker", "start");
  EXPECT_EQ(manager.BeginTransaction(), 1);
  manager.GetSetting().SetString("Marker", "outer");
  EXPECT_EQ(manager.BeginTransaction(), 2);
  manager.GetSetting().SetString("Marker", "inner");
  manager.GetSetting().GetChild("Inner").SetString("Key", "x");
  manager.RollbackTransaction(2);
  EXPECT_EQ(Marker(manager), "outer");
  EXPECT_EQ(manager.GetSetting().GetChild("Inner").GetKeyCount(), 0);
  EXPECT_FALSE(manager.IsModified());
  manager.CommitTransaction(1);
  EXPECT_EQ(Marker(manager), "outer");
  EXPECT_TRUE(manager.IsModified());
  EXPECT_EQ(manager.GetTransactionDepth(), 0);
}

TEST_F(SettingManagerTest, OnlyTheOutermostCommitMarksAndARollBackLeavesTheFlag) {
  // Each begin writes the new depth into Marker, so the final Marker tells which snapshot
  // survived.
  struct Case {
    const char* name;
    std::vector<char> steps;  // b: begin, c: commit, r: roll back
    bool modified;
    const char* marker;
  } cases[] = {
      {"commit", {'b', 'c'}, true, "1"},
      {"roll back", {'b', 'r'}, false, ""},
      {"inner commit, outer roll back", {'b', 'b', 'c', 'r'}, false, ""},
      {"inner roll back, outer commit", {'b', 'b', 'r', 'c'}, true, "1"},
      {"stray commit", {'c'}, false, ""},
      {"stray roll back", {'r'}, false, ""},
  };
  // For "inner commit, outer roll back", Marker is "1", then "2". The inner commit drops a
  // snapshot without marking. The roll back restores the state before the first begin, so Marker
  // is "" and the flag is unset.
  for (const Case& c : cases) {
    CSettingManager manager(&view_, Folder());
    int depth = 0;
    for (char step : c.steps) {
      if (step == 'b') {
        depth = manager.BeginTransaction();
        manager.GetSetting().SetString("Marker", std::to_string(depth));
      } else if (step == 'c') {
        // depth-- hands over the current number and lowers it. A stray commit passes 0, which the
        // manager never compares.
        manager.CommitTransaction(depth--);
      } else {
        manager.RollbackTransaction(depth--);
      }
    }
    EXPECT_EQ(manager.IsModified(), c.modified) << c.name;
    EXPECT_EQ(Marker(manager), c.marker) << c.name;
  }
}

// An unreachable service sends the load to the file. A missing file is a silent empty start, and
// the folder is made on the way.
TEST_F(SettingManagerTest, WithoutTheServiceAMissingFileIsAnEmptyStartAndASaveCreatesIt) {
  MemoryServiceControl service;
  service.reachable = 0;
  CSettingManager manager(&view_, Folder());
  ASSERT_EQ(manager.SetServiceControl(&service, 0), 0);
  EXPECT_TRUE(view_.errors.empty());
  EXPECT_TRUE(std::filesystem::is_directory(Folder()));
  int t = manager.BeginTransaction();
  manager.GetSetting().SetString("Marker", "saved");
  manager.CommitTransaction(t);
  ASSERT_EQ(manager.Save(), 0);
  EXPECT_FALSE(manager.IsModified());
  EXPECT_NE(ReadFile(File()).find("saved"), std::string::npos);
  std::string stamp = manager.GetSetting().GetString("LastUpdate");
  ASSERT_EQ(stamp.size(), 19u) << stamp;
  for (size_t i = 0; i < stamp.size(); ++i) {
    // The expected layout is "YYYY/MM/DD hh:mm:ss": '/' at 4 and 7, ' ' at 10, ':' at 13 and 16,
    // digits everywhere else, 19 characters in all.
    char expected = i == 4 || i == 7 ? '/' : i == 10 ? ' ' : i == 13 || i == 16 ? ':' : '0';
    if (expected == '0') {
      EXPECT_TRUE(stamp[i] >= '0' && stamp[i] <= '9') << stamp;
    } else {
      EXPECT_EQ(stamp[i], expected) << stamp;
    }
  }
  // The service was unreachable, so no restart was requested.
  EXPECT_EQ(service.restarts, 0);

  // Without SetServiceControl the client is null, so Load reads the file just written.
  CSettingManager again(&view_, Folder());
  ASSERT_EQ(again.Load(), 0);
  EXPECT_EQ(Marker(again), "saved");
  EXPECT_EQ(again.GetSetting().GetString("LastUpdate"), stamp);
  EXPECT_TRUE(view_.errors.empty());
}

TEST_F(SettingManagerTest, AnUnreadableFileIsReportedWithItsLineAndNotReplacedUnlessAgreed) {
  std::filesystem::create_directories(Folder());
  const std::string damaged =
      "<?xml version=\"1.0\"?>\n<CWorkspaceClass type=\"CWorkspace\">\n"
      "\t<Subnode name=\"CWorkspace\">\n\t\t<Subnode name=\"Setting\">\n"
      "\t\t\t<Key name=\"Marker\">old</Key>\n\t\t\t<Bogus>\n";
  std::ofstream(File()) << damaged;
  CSettingManager manager(&view_, Folder());
  EXPECT_EQ(manager.Load(), -1);
  ASSERT_EQ(view_.errors.size(), 1u);
  // The shown error starts with the load title, the unread text, the file path and the line
  // number.
  EXPECT_EQ(
      view_.errors[0].rfind(
          "設定の読み込み|設定ファイルを読み込めませんでした。\r\n" + File() + ", line 6: ", 0),
      0u)
      << view_.errors[0];
  // A committed edit gives the save a real change to write.
  int t = manager.BeginTransaction();
  manager.GetSetting().SetString("Marker", "new");
  manager.CommitTransaction(t);

  // The view does not agree yet, so the file stays byte for byte as it was and the flag stays set.
  // The question repeats the report.
  EXPECT_EQ(manager.Save(), -1);  // the user said no
  ASSERT_EQ(view_.questions.size(), 1u);
  EXPECT_NE(view_.questions[0].find(", line 6: "), std::string::npos);
  EXPECT_TRUE(manager.IsModified());
  EXPECT_EQ(ReadFile(File()), damaged);

  // Its load fails the same way and keeps the report. With no view to ask, the save is refused
  // even though no transaction marked the document.
  CSettingManager headless(nullptr, Folder());  // nobody to ask: never replaced
  headless.Load();
  headless.GetSetting().SetString("Marker", "new");
  EXPECT_EQ(headless.Save(), -1);
  EXPECT_EQ(ReadFile(File()), damaged);

  // Once the view agrees, the write goes through and clears both the flag and the report.
  view_.agree = true;
  EXPECT_EQ(manager.Save(), 0);
  EXPECT_FALSE(manager.IsModified());
  EXPECT_NE(ReadFile(File()).find("new"), std::string::npos);
  EXPECT_EQ(manager.GetUnreadFileReport(), "");
}

TEST_F(SettingManagerTest, AFailedWriteNamesThePathAndReasonAndKeepsTheFlag) {
  struct Case {
    const char* name;
    std::function<void(const std::string& folder)> spoil;
    const char* reason;
  } cases[] = {
      {"Setting.xml is a folder",
       [](const std::string& folder) {
         // Setting.xml is made a non-empty directory, so writing the file fails with the system's
         // "Is a directory".
         std::filesystem::create_directories(folder + "Setting.xml/inside");
       },
       "Is a directory"},
      {"the setting folder is a file",
       [](const std::string& folder) {
         // The folder ends in "Tolvan/" (7 characters). Cutting 7 creates ".../caseN/", and
         // cutting the last '/' writes ".../caseN/Tolvan" as a plain file, so EnsureFolder fails.
         std::filesystem::create_directories(folder.substr(0, folder.size() - 7));
         std::ofstream(folder.substr(0, folder.size() - 1)) << "x";
       },
       "not a folder"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A fresh folder for each case keeps one spoil from affecting the other.
    std::string folder = scratch_.path() + "case" + std::to_string(n++) + "/Tolvan/";
    c.spoil(folder);
    RecordingView view;
    CSettingManager manager(&view, folder);
    int t = manager.BeginTransaction();
    manager.GetSetting().SetString("Marker", "x");
    manager.CommitTransaction(t);
    // Only the save's own report is counted.
    view.errors.clear();
    EXPECT_EQ(manager.Save(), -1) << c.name;
    EXPECT_TRUE(manager.IsModified()) << c.name;
    ASSERT_EQ(view.errors.size(), 1u) << c.name;
    EXPECT_EQ(view.errors[0].rfind("設定の保存|設定ファイルを保存できませんでした。\r\n", 0), 0u);
    EXPECT_NE(view.errors[0].find(folder), std::string::npos) << view.errors[0];
    EXPECT_NE(view.errors[0].find(c.reason), std::string::npos) << view.errors[0];
  }
}

TEST_F(SettingManagerTest, ThroughTheServiceLoadSaveAndTheNewerSaveCheck) {
  MemoryServiceControl service;
  service.stored.GetAccess("Setting").SetString("Marker", "from service");
  service.stored.GetAccess("Setting").SetString("LastUpdate", "2026/01/01 00:00:00");
  CSettingManager manager(&view_, Folder());
  // Setting the client loads the service's document, so Marker and LastUpdate come from it.
  manager.SetServiceControl(&service, 0);
  EXPECT_EQ(Marker(manager), "from service");
  // Both copies carry the same LastUpdate, so the check answers 0.
  EXPECT_EQ(manager.CheckNewerSave(), 0);

  int t = manager.BeginTransaction();
  manager.GetSetting().SetString("Marker", "edited");
  manager.CommitTransaction(t);
  ASSERT_EQ(manager.Save(), 0);
  // A save through the service requests one restart and stores the editor's stamp. No file is
  // written.
  EXPECT_EQ(service.restarts, 1);
  EXPECT_EQ(service.stored.GetAccess("Setting").GetString("Marker"), "edited");
  EXPECT_EQ(service.stored.GetAccess("Setting").GetString("LastUpdate"),
            manager.GetSetting().GetString("LastUpdate"));
  EXPECT_FALSE(std::filesystem::exists(File())) << "the service stores it, not the editor";

  int newer_seen = 0;
  manager.SetNewerSaveHandler([&] { ++newer_seen; });
  // After its own save the stamps match, so the broadcast leads nowhere.
  EXPECT_EQ(manager.OnUpdateSettingBroadcast(), 0) << "its own save";
  service.stored.GetAccess("Setting").SetString("LastUpdate", "2099/01/01 00:00:00");
  // The service's stamp now differs, so the check answers 1 and the handler runs once.
  EXPECT_EQ(manager.OnUpdateSettingBroadcast(), 1);
  EXPECT_EQ(newer_seen, 1);
  service.failure = "サービスはアクセスを拒否しました";
  // A failing service call is caught inside the check, which answers -1 without showing anything.
  EXPECT_EQ(manager.CheckNewerSave(), -1);
  service.reachable = 0;
  // An unreachable service answers 0 before any call, and the handler stays at one run.
  EXPECT_EQ(manager.CheckNewerSave(), 0);
  EXPECT_EQ(newer_seen, 1);
}

TEST_F(SettingManagerTest, ServiceErrorsAreShownUnderTheirTitlesAndKeepTheFlag) {
  MemoryServiceControl service;
  service.failure = "サービスはアクセスを拒否しました";
  CSettingManager manager(&view_, Folder());
  manager.SetServiceControl(&service, 0);
  // The failure already shows at SetServiceControl's load, under the load title.
  EXPECT_EQ(view_.errors,
            std::vector<std::string>{"設定の読み込み|サービスはアクセスを拒否しました"});
  int t = manager.BeginTransaction();
  manager.GetSetting().SetString("Marker", "x");
  manager.CommitTransaction(t);
  // The save fails under the save title, and the committed change keeps the flag set.
  EXPECT_EQ(manager.Save(), -1);
  EXPECT_TRUE(manager.IsModified());
  EXPECT_EQ(view_.errors.back(), "設定の保存|サービスはアクセスを拒否しました");
}

TEST_F(SettingManagerTest, TheListenerPostsOnlyTheSettingUpdate) {
  int posted = 0;
  SettingUpdateListener listener([&] { ++posted; });
  // Of the four broadcasts only the setting update posts, so the count ends at 1.
  for (std::string_view name : {kBroadcastServiceStart, kBroadcastUpdateSetting, kBroadcastAlert,
                                kBroadcastServiceRestart}) {
    CCommandPacket packet(name);
    listener.OnServiceMessage(packet);
  }
  EXPECT_EQ(posted, 1);
}

TEST_F(SettingManagerTest, RuleEditorFindsFiltersAndRollsBackWhatItLeftOpen) {
  CSettingManager manager(&view_, Folder());
  struct RuleFacts {
    const char* name;
    const char* template_name;
    const char* rule_type;  // nullptr: key absent (reads "LeakGuard")
    const char* category;
  } sample_rules[] = {
      {"Word", "Word", nullptr, "Office"},
      {"Hosts", "NetworkConfigHosts", "SystemGuard", "Network"},
      {"Word_00", "Word", "LeakGuard", "Office"},
      {"Photo", "Photo Files", "LeakGuard", "Media"},
  };
  {
    // All four rules go in under one transaction, so its outermost commit marks the manager as
    // modified.
    CProtectRuleEditor editor(manager);
    editor.BeginEdit();
    for (const RuleFacts& s : sample_rules) {
      CProtectRule rule = editor.AddRule();
      SetRuleText(rule, layout::kName, s.name);
      SetRuleText(rule, layout::kTemplateName, s.template_name);
      if (s.rule_type) SetRuleText(rule, layout::kRuleType, s.rule_type);
      SetRuleText(rule, layout::kCategory, s.category);
    }
    editor.EndEdit();
  }
  EXPECT_TRUE(manager.IsModified());
  CProtectRuleEditor editor(manager);
  // Indexes follow the order of adding. Names match exactly, so "word" finds nothing.
  EXPECT_EQ(editor.FindRuleByName("Word_00"), 2);
  EXPECT_EQ(editor.FindRuleByName("word"), -1);
  EXPECT_EQ(editor.FindRuleByTemplate("Word"), 0);
  // Only TemplateName is searched. "Hosts" is a rule name, but its template is
  // "NetworkConfigHosts".
  EXPECT_EQ(editor.FindRuleByTemplate("Hosts"), -1);
  struct Filter {
    const char* type;
    const char* category;
    std::vector<std::string> names;
  } filters[] = {
      {"", "", {"Word", "Hosts", "Word_00", "Photo"}},
      {"LeakGuard", "", {"Word", "Word_00", "Photo"}},
      {"LeakGuard", "Office", {"Word", "Word_00"}},
      {"SystemGuard", "Office", {}},
      {"", "Network", {"Hosts"}},
  };
  for (const Filter& f : filters) {
    // Three placeholder entries show that the filter replaces the vector rather than appending to
    // it.
    std::vector<CProtectRule> rules(3);  // replaced, not appended to
    EXPECT_EQ(editor.GetFilteredRuleList(rules, f.type, f.category),
              static_cast<int>(f.names.size()));
    std::vector<std::string> names;
    for (const CProtectRule& r : rules) names.push_back(GetRuleText(r, layout::kName));
    EXPECT_EQ(names, f.names) << f.type << "/" << f.category;
  }
  {
    // Leaving this scope destroys the view with its transaction open. The rolled-back snapshot
    // removes both the fifth rule and the block program.
    CProtectRuleEditor abandoned(manager);
    abandoned.BeginEdit();
    abandoned.AddRule();
    abandoned.GetBlockProgramList().Add("/usr/bin/evil");
    EXPECT_EQ(abandoned.GetRuleList().GetChildCount(), 5);
  }
  EXPECT_EQ(editor.GetRuleList().GetChildCount(), 4);
  EXPECT_EQ(editor.GetBlockProgramList().GetCount(), 0);
  // The abandoned view's roll back popped its snapshot, so nothing remains open.
  EXPECT_EQ(manager.GetTransactionDepth(), 0);
}

}  // namespace
}  // namespace tolvan

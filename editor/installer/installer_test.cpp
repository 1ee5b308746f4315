// The install and uninstall sequences against fakes of the service manager, the desktop
// sessions, the administrator and the rule builder, with the settings in a scratch
// folder: every step in its order, as a table of cases.
#include "editor/installer/installer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "common/setting_layout.h"
#include "editor/installer/installer_texts.h"
#include "editor/settings/protect_rule_editor.h"
#include "editor/settings/setting_manager.h"
#include "editor/settings/setting_test_support.h"
#include "editor/templates/template_application.h"
#include "platform/scratch_folder_testing.h"

namespace tolvan {
namespace {

namespace fs = std::filesystem;
using Log = std::vector<std::string>;

// Names a unit as the fakes write it into the log, so a call reads like "Create(filter)".
std::string UnitName(InstallerUnit unit) { return unit == InstallerUnit::kFilter ? "filter" : "service"; }

// Answers every status request with the case's fixed status and logs each Stop, so the log shows
// where in the sequence the service is stopped.
class FakeService : public testing::MemoryServiceControl {
 public:
  FakeService(Log* log, int status) : log_(log), status_(status) { reachable = 0; }
  int GetStatus() override { return status_; }
  void Stop() override { log_->push_back("service.Stop"); }

 private:
  Log* log_;
  int status_;
};

// Stands in the service manager's place: every call is logged as verb(unit) and returns 0, unless
// that exact text is in `failing`, in which case it returns -1.
class FakeUnits : public InstallerServiceManager {
 public:
  explicit FakeUnits(Log* log) : log_(log) {}
  int Disable(InstallerUnit u) override { return Call("Disable", u); }
  int Delete(InstallerUnit u) override { return Call("Delete", u); }
  int Create(InstallerUnit u) override { return Call("Create", u); }
  int Start(InstallerUnit u) override { return Call("Start", u); }
  std::string LastError() const override { return "fake failure"; }
  std::set<std::string> failing;

 private:
  int Call(const std::string& verb, InstallerUnit u) {
    std::string call = verb + "(" + UnitName(u) + ")";
    log_->push_back(call);
    return failing.count(call) ? -1 : 0;
  }
  Log* log_;
};

// Logs each warning and question with its title, so a case checks both texts; a question whose
// text is not in `answers` gets no.
class FakePrompt : public InstallerPrompt {
 public:
  explicit FakePrompt(Log* log) : log_(log) {}
  void ShowWarning(std::string_view title, std::string_view text) override {
    log_->push_back("warn " + std::string(title) + ": " + std::string(text));
  }
  bool AskYesNo(std::string_view title, std::string_view text) override {
    log_->push_back("ask " + std::string(title) + ": " + std::string(text));
    return answers.count(std::string(text)) ? answers[std::string(text)] : false;
  }
  void Note(std::string_view) override {}
  std::map<std::string, bool> answers;

 private:
  Log* log_;
};

// Logs the desktop-session steps; adding and removing the autostart entry both succeed.
class FakeSessions : public InstallerSessions {
 public:
  explicit FakeSessions(Log* log) : log_(log) {}
  void TellTraysToEnd() override { log_->push_back("TellTraysToEnd"); }
  void EndProcesses(const std::string& program) override { log_->push_back("End " + program); }
  int AddTrayAutostart() override { log_->push_back("AddAutostart"); return 0; }
  int RemoveTrayAutostart() override { log_->push_back("RemoveAutostart"); return 0; }

 private:
  Log* log_;
};

// Makes a rule named after the template; "Photo Files" cannot be applied (skipped); a
// template named in `cancel_at` is cancelled by the user.
class FakeBuilder : public DefaultRuleBuilder {
 public:
  explicit FakeBuilder(Log* log) : log_(log) {}
  // `built` counts every call, the skipped and the cancelled template included, because it is
  // raised before either exception is thrown.
  void Build(CSettingManager& settings, std::string_view name) override {
    built++;
    if (name == cancel_at) throw CProtectRuleBuilderException(kTextCancelled, true);
    if (name == "Photo Files") throw CProtectRuleBuilderException(kTextInternalError);
    CProtectRuleEditor editor(settings);
    editor.BeginEdit();
    CProtectRule rule = editor.AddRule();
    SetRuleText(rule, layout::kName, name);
    editor.EndEdit();
  }
  int built = 0;
  std::string cancel_at;

 private:
  Log* log_;
};

// The program folder handed to the installer; the end-process steps of the uninstall log it in
// front of each program name.
const char* const kP = "/opt/Orvantis/Tolvan/";
// The unit removal that both sequences run: both units are disabled, service first, then both are
// deleted in the same order.
const Log kRemoveUnits = {"Disable(service)", "Disable(filter)", "Delete(service)", "Delete(filter)"};
Log Concat(std::initializer_list<Log> parts) {
  Log all;
  for (const Log& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}
// What an uninstall does after the units are gone: the autostart entry is removed, trays are told
// to end, then the tray and the rule editor processes are ended.
const Log kUninstallTail = {"RemoveAutostart", "TellTraysToEnd", std::string("End ") + kP + "TolvanTray",
                            std::string("End ") + kP + "TolvanRuleEditor"};
std::string Warn(std::string_view title, std::string_view text) {
  return "warn " + std::string(title) + ": " + std::string(text);
}
std::string Ask(std::string_view title, std::string_view text) {
  return "ask " + std::string(title) + ": " + std::string(text);
}

// One run of Install or Uninstall(false): the starting state, the fakes' answers, and what the
// log, the exit code, the builder and Setting.xml must show afterwards.
struct Case {
  const char* name;
  bool install;
  int status;                 // what the service answers
  int earlier_rules;          // rules already in Setting.xml
  // Calls, written as they appear in the log, that FakeUnits fails with -1.
  std::set<std::string> failing;
  // Question texts with their answers; any other question is answered no.
  std::map<std::string, bool> answers;
  // The template whose Build throws the cancel exception; an empty name cancels none.
  std::string cancel_at;
  int expected_code;
  Log expected_log;
  int expected_rules;         // rules in Setting.xml afterwards (-1: no file)
  int expected_builds;
};

// Test names and failure messages show the case by its name.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class InstallerTest : public ::testing::TestWithParam<Case> {};

// The fakes write into one shared log, so the expected log checks the order of steps across all of
// them, not only within each fake.
TEST_P(InstallerTest, RunsTheStepsInOrder) {
  const Case& c = GetParam();
  test_support::ScratchFolder scratch("tolvan-installer");
  // With an empty scratch path the setting folder would begin at "/", so the case stops before
  // anything is written.
  ASSERT_FALSE(scratch.Path().empty());
  std::string folder = scratch.Path() + "/Orvantis/Tolvan/";
  // Earlier rules are saved through a separate manager with no view, so the installer finds them
  // in Setting.xml as a previous installation would have left them.
  if (c.earlier_rules > 0) {
    CSettingManager earlier(nullptr, folder);
    earlier.Load();
    CProtectRuleEditor editor(earlier);
    editor.BeginEdit();
    for (int i = 0; i < c.earlier_rules; ++i) {
      SetRuleText(editor.AddRule(), layout::kName, "earlier" + std::to_string(i));
    }
    editor.EndEdit();
    ASSERT_EQ(earlier.Save(), 0);
  }
  Log log;
  FakeService service(&log, c.status);
  testing::RecordingView view;
  CSettingManager settings(&view, folder);
  FakeUnits units(&log);
  units.failing = c.failing;
  FakePrompt prompt(&log);
  prompt.answers = c.answers;
  FakeSessions sessions(&log);
  FakeBuilder builder(&log);
  builder.cancel_at = c.cancel_at;
  int waited = 0;
  // The wait function only adds up the milliseconds, so no case actually sleeps.
  CInstaller installer(InstallerParts{&service, &settings, &units, &prompt, &sessions, &builder,
                                      kP, folder, [&](int ms) { waited += ms; }});
  // Uninstall(false) is the same call the switch entry point makes.
  int code = c.install ? installer.Install() : installer.Uninstall(false);
  EXPECT_EQ(code, c.expected_code);
  // For uninstall, a service that is protecting is asked about first: no ends with the cancel
  // warning and code 1, yes stops it before the units go; the delete-rules question is asked last,
  // and a failing Delete(service) ends the run before the filter unit is deleted.
  EXPECT_EQ(log, c.expected_log);
  EXPECT_EQ(builder.built, c.expected_builds);
  // A negative expectation means Setting.xml must be absent; otherwise the file is loaded afresh
  // and its rules counted, so what was saved is checked rather than what is held in memory.
  if (c.expected_rules < 0) {
    EXPECT_FALSE(fs::exists(folder + "Setting.xml"));
  } else {
    CSettingManager after(nullptr, folder);
    ASSERT_EQ(after.Load(), 0);
    CProtectRuleEditor editor(after);
    EXPECT_EQ(editor.GetRuleList().GetChildCount(), c.expected_rules);
  }
}

// Worked examples: a fresh install builds 14 defaults, and since "Photo Files" is skipped, 13
// rules are saved; cancelling at "StartupInits" stops after 9 builds, warns first and then removes
// everything without questions; a failing Create(service) deletes the filter unit before its
// warning, then removes everything; a failing Delete(filter) makes the removal that follows fail
// again, so no uninstall tail comes after it; with 2 earlier rules the reuse question comes first,
// and answering no rebuilds 13 rules.
const Case kCases[] = {
    {"Install", true, kStatusUnreachable, 0, {}, {}, "", 0,
     Concat({kRemoveUnits, {"Create(filter)", "Create(service)", "AddAutostart", "Start(service)"}}),
     13, 14},
    {"InstallWhileInstalled", true, kStatusNotProtecting, 0, {}, {}, "", 1,
     {Warn(kTitleInstall, kTextAlreadyInstalled)}, -1, 0},
    {"ProtectionUnitFailsFilterUnitRemovedThenSilentUninstall", true, kStatusUnreachable, 0,
     {"Create(service)"}, {}, "", 1,
     Concat({kRemoveUnits,
             {"Create(filter)", "Create(service)", "Delete(filter)",
              Warn(kTitleInstall, kTextServiceInstallFailed)},
             kRemoveUnits, kUninstallTail}),
     -1, 14},
    {"FilterUnitFailsThenSilentUninstall", true, kStatusUnreachable, 0, {"Create(filter)"}, {}, "", 1,
     Concat({kRemoveUnits, {"Create(filter)", Warn(kTitleInstall, kTextDriverInstallFailed)},
             kRemoveUnits, kUninstallTail}),
     -1, 14},
    {"LeftoverThatCannotBeDeleted", true, kStatusUnreachable, 0, {"Delete(filter)"}, {}, "", 1,
     Concat({kRemoveUnits, {Warn(kTitleInstall, kTextDriverDeleteFailed)}, kRemoveUnits}), -1, 14},
    {"StartFailsThenSilentUninstall", true, kStatusUnreachable, 0, {"Start(service)"}, {}, "", 1,
     Concat({kRemoveUnits, {"Create(filter)", "Create(service)", "AddAutostart", "Start(service)",
                            Warn(kTitleInstall, kTextServiceStartFailed)},
             kRemoveUnits, kUninstallTail}),
     13, 14},
    {"CancelledDefaultRule", true, kStatusUnreachable, 0, {}, {}, "StartupInits", 1,
     Concat({{Warn(kTitleInstall, kTextCancelled)}, kRemoveUnits, kUninstallTail}), -1, 9},
    {"ReinstallReusingRules", true, kStatusUnreachable, 2, {}, {{std::string(kTextReuseRules), true}}, "", 0,
     Concat({{Ask(kTitleInitRules, kTextReuseRules)}, kRemoveUnits,
             {"Create(filter)", "Create(service)", "AddAutostart", "Start(service)"}}),
     2, 0},
    {"ReinstallWithNewRules", true, kStatusUnreachable, 2, {}, {}, "", 0,
     Concat({{Ask(kTitleInitRules, kTextReuseRules)}, kRemoveUnits,
             {"Create(filter)", "Create(service)", "AddAutostart", "Start(service)"}}),
     13, 14},
    {"UninstallWhileProtectingAnsweredNo", false, kStatusProtecting, 1, {}, {}, "", 1,
     {Ask(kTitleUninstall, kTextStopProtection), Warn(kTitleUninstall, kTextCancelled)}, 1, 0},
    {"UninstallWhileProtectingAnsweredYesKeepingRules", false, kStatusProtecting, 1, {},
     {{std::string(kTextStopProtection), true}}, "", 0,
     Concat({{Ask(kTitleUninstall, kTextStopProtection), "service.Stop"}, kRemoveUnits, kUninstallTail,
             {Ask(kTitleDeleteRules, kTextDeleteRules)}}),
     1, 0},
    {"UninstallDeletingRules", false, kStatusNotProtecting, 1, {},
     {{std::string(kTextDeleteRules), true}}, "", 0,
     Concat({kRemoveUnits, kUninstallTail, {Ask(kTitleDeleteRules, kTextDeleteRules)}}), -1, 0},
    {"UninstallWhatIsNotInstalled", false, kStatusUnreachable, 0, {}, {}, "", 0,
     Concat({kRemoveUnits, kUninstallTail, {Ask(kTitleDeleteRules, kTextDeleteRules)}}), -1, 0},
    {"UninstallServiceUnitThatCannotBeDeleted", false, kStatusUnreachable, 0, {"Delete(service)"}, {}, "", 1,
     {"Disable(service)", "Disable(filter)", "Delete(service)",
      Warn(kTitleUninstall, kTextServiceDeleteFailed)}, -1, 0},
};

// Each instance is named after its case, so the case names must stay unique and usable as test
// names.
INSTANTIATE_TEST_SUITE_P(Sequences, InstallerTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// Deleting the rules removes Setting.xml and the log; a folder holding other files stays.
TEST(InstallerFiles, ASettingFolderWithOtherFilesIsKept) {
  test_support::ScratchFolder scratch("tolvan-installer");
  std::string folder = scratch.Path() + "/Orvantis/Tolvan/";
  fs::create_directories(folder);
  // Only whether a file exists is checked, so each file holds a single byte.
  for (const char* name : {"Setting.xml", "TolvanLog.log", "Registry.sqlite"}) {
    std::ofstream(folder + name) << "x";
  }
  Log log;
  FakeService service(&log, kStatusUnreachable);
  CSettingManager settings(nullptr, folder);
  FakeUnits units(&log);
  FakePrompt prompt(&log);
  // Answering yes to deleting the rules lets the uninstall reach its file removal.
  prompt.answers[std::string(kTextDeleteRules)] = true;
  FakeSessions sessions(&log);
  FakeBuilder builder(&log);
  CInstaller installer(InstallerParts{&service, &settings, &units, &prompt, &sessions, &builder,
                                      kP, folder, [](int) {}});
  // Nothing is reachable and no unit fails, so the uninstall returns 0 after removing Setting.xml
  // and the log, while Registry.sqlite keeps the folder in place.
  EXPECT_EQ(installer.Uninstall(false), 0);
  EXPECT_FALSE(fs::exists(folder + "Setting.xml"));
  EXPECT_FALSE(fs::exists(folder + "TolvanLog.log"));
  EXPECT_TRUE(fs::exists(folder + "Registry.sqlite"));
  fs::remove(folder + "Registry.sqlite");
  // With the folder now empty, a second uninstall removes the folder itself, and a repeated
  // uninstall still returns 0.
  EXPECT_EQ(installer.Uninstall(false), 0);
  EXPECT_FALSE(fs::exists(folder));
}

}  // namespace
}  // namespace tolvan

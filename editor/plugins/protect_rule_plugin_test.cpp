/*
 * Tests the rule plug-in host against test plug-ins built in three variants (Full, Minimal,
 * NoClose), copied into a scratch program folder's template tree. Each plug-in logs its calls, one
 * line each, to the file named by TOLVAN_TEST_PLUGIN_LOG, and its answers are steered by the
 * script in TOLVAN_TEST_PLUGIN_SCRIPT. The tests read that log to check which plug-in code ran and
 * in what order. A fake prompt and a fake guard record the warning texts and save calls. Templates
 * are signed with the test key pair, whose public key each host is given.
 */
#include "editor/plugins/protect_rule_plugin.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/workspace.h"
#include "editor/plugins/file_sign.h"
#include "editor/plugins/plugin_rule_steps.h"
#include "editor/plugins/plugin_texts.h"
#include "editor/plugins/test_keys.h"
#include "platform/scratch_folder_testing.h"

namespace tolvan::editor {
namespace {

namespace fs = std::filesystem;

// Records every warning text it is shown and returns the preset answer; the default false refuses,
// so a test that needs an unverified plug-in to run sets answer to true.
class FakePrompt : public PluginPrompt {
 public:
  bool ConfirmUnsignedPlugin(std::string_view text) override {
    shown.emplace_back(text);
    return answer;
  }
  bool answer = false;
  std::vector<std::string> shown;
};

class FakeGuard : public PluginRunGuard {
 public:
  int SaveBeforePluginRuns(std::string* error) override {
    ++calls;
    // A nonzero result also writes a reason, so the caller must pass a non-null `error` whenever a
    // test sets a failing result.
    if (result != 0) *error = "disk full";
    return result;
  }
  int result = 0;
  int calls = 0;
};

// Reads the whole file in binary, so a signature covers its exact bytes; a missing file gives an
// empty string, and SetTemplate then signs empty content.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ProtectRulePluginTest : public ::testing::Test {
 protected:
  // Builds program/Template/Plugins with the three variants, plus outside/ next to program/; both
  // folder paths end in '/', which the InitPlugin log line shows.
  void SetUp() override {
    ASSERT_FALSE(scratch_.Path().empty());
    root_ = scratch_.Path();
    folders_.program_folder = root_ + "/program/";
    folders_.setting_folder = root_ + "/data/Orvantis/Tolvan/";
    fs::create_directories(folders_.program_folder + "Template/Plugins");
    fs::create_directories(root_ + "/outside");
    log_ = root_ + "/calls.log";
    setenv("TOLVAN_TEST_PLUGIN_LOG", log_.c_str(), 1);
    // An empty script leaves each plug-in step on its default answers; tests that need other
    // answers overwrite it.
    setenv("TOLVAN_TEST_PLUGIN_SCRIPT", "", 1);
    for (const char* variant : {"Full", "Minimal", "NoClose"}) {
      std::string name = std::string("TolvanTestPlugin") + variant + ".so";
      fs::copy_file(std::string(TOLVAN_TEST_PLUGIN_DIR) + "/" + name,
                    folders_.program_folder + "Template/Plugins/" + name);
    }
    // Evil.so is a byte-identical copy of Full outside the tree, so a refusal of it can come only
    // from where it lies, not from its content.
    fs::copy_file(std::string(TOLVAN_TEST_PLUGIN_DIR) + "/TolvanTestPluginFull.so",
                  root_ + "/outside/Evil.so");
    // By default the template names Full and carries a valid signature, so Load succeeds without
    // the warning.
    SetTemplate("Plugins/TolvanTestPluginFull.so");
    SetRuleText(Rule(), layout::kTitle, "R");
  }
  // Unset so later tests in the same process do not see this fixture's log or script.
  void TearDown() override {
    unsetenv("TOLVAN_TEST_PLUGIN_LOG");
    unsetenv("TOLVAN_TEST_PLUGIN_SCRIPT");
  }

  // Each call gives a fresh view of the same document node, so text set through one view is seen
  // by the next.
  CProtectRule Template() { return CProtectRule(template_doc_.GetAccess("ProtectRule")); }
  CProtectRule Rule() { return CProtectRule(rule_doc_.GetAccess("ProtectRule")); }

  // Names `plugin_path` in the template, signed over the file it names (when it exists
  // below the template tree) unless `signature` is given.
  void SetTemplate(const std::string& plugin_path, const char* signature = nullptr) {
    SetRuleText(Template(), layout::kTitle, "T");
    SetRuleText(Template(), layout::kPluginFile, "yes");
    SetRuleText(Template(), layout::kPluginPath, plugin_path);
    std::string text;
    // A given signature is used verbatim, letting tests pass empty, malformed or mismatched
    // signatures.
    if (signature != nullptr) {
      text = signature;
    } else {
      std::string file = ReadFile(folders_.program_folder + "Template/" + plugin_path);
      text = SignBytes(file, TestKeys::Get().private_pem, nullptr);
    }
    SetRuleText(Template(), layout::kPluginFileSign, text);
  }

  // The copy constructor is deleted, so returning by value relies on C++17 guaranteed copy
  // elision; the test public key lets the test-signed templates verify.
  CProtectRulePlugin MakeHost() {
    return CProtectRulePlugin(folders_, &prompt_, &guard_, TestKeys::Get().public_pem);
  }
  // A removed log, or one no plug-in wrote, gives an empty list, which the tests read as no
  // plug-in code having run.
  std::vector<std::string> Calls() {
    std::vector<std::string> lines;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string Title() { return GetRuleText(Rule(), layout::kTitle); }

  test_support::ScratchFolder scratch_{"plugin_host"};
  std::string root_;
  std::string log_;
  PluginFolders folders_;
  FakePrompt prompt_;
  FakeGuard guard_;
  CWorkspace template_doc_;
  CWorkspace rule_doc_;
};

TEST_F(ProtectRulePluginTest, LoadsASignedPluginWithTheEnvironment) {
  CProtectRulePlugin host = MakeHost();
  ASSERT_EQ(host.Load(Template()), 0) << host.LoadError();
  EXPECT_TRUE(host.IsLoaded());
  EXPECT_TRUE(prompt_.shown.empty());
  // The guard runs once, before InitPlugin.
  EXPECT_EQ(guard_.calls, 1);
  // A second Load while loaded fails and leaves the first plug-in loaded; only one ClosePlugin is
  // logged below.
  EXPECT_EQ(host.Load(Template()), -1);  // one module at a time
  host.Unload();
  EXPECT_FALSE(host.IsLoaded());
  // Unloading again does nothing: the log still holds a single ClosePlugin.
  host.Unload();
  EXPECT_EQ(Calls(), (std::vector<std::string>{
                         "InitPlugin setting=" + root_ + "/data/Orvantis/Tolvan/ program=" +
                             root_ + "/program/",
                         "ClosePlugin"}));
}

// Uses the folders of the running test program, not the scratch ones, and checks the environment
// document's two path entries.
TEST_F(ProtectRulePluginTest, EnvironmentOfTheRunningEditor) {
  PluginFolders folders = PluginFolders::OfThisProgram();
  CWorkspace document;
  ASSERT_EQ(document.LoadText(BuildEnvironmentDocument(folders)), 0);
  CWorkspaceAccess env = document.GetAccess("Environment");
  std::string setting = env.GetString("SettingRootPath");
  EXPECT_TRUE(setting.ends_with("/Orvantis/Tolvan/")) << setting;
  EXPECT_EQ(env.GetString("ApplicationRootPath"), folders.program_folder);
  EXPECT_TRUE(folders.program_folder.ends_with("/"));
}

TEST_F(ProtectRulePluginTest, UnverifiedPluginRunsOnlyAfterConfirmation) {
  const std::string other_signature =
      SignBytes("other content", TestKeys::Get().private_pem, nullptr);
  // Three unverifiable signatures: empty, not a valid signature text, and a valid signature over
  // other bytes; each is tried with the warning refused and confirmed.
  for (const char* signature : {"", "AAAA", other_signature.c_str()}) {
    for (bool answer : {false, true}) {
      prompt_.shown.clear();
      prompt_.answer = answer;
      // The log is removed first so an earlier iteration's calls cannot make the check below pass.
      fs::remove(log_);
      SetTemplate("Plugins/TolvanTestPluginFull.so", signature);
      CProtectRulePlugin host = MakeHost();
      EXPECT_EQ(host.Load(Template()), answer ? 0 : -1) << signature;
      ASSERT_EQ(prompt_.shown.size(), 1u);
      EXPECT_EQ(prompt_.shown[0], kUnsignedPluginWarning);
      // Refused: no code of the plug-in ran.
      EXPECT_EQ(Calls().empty(), !answer);
    }
  }
}

TEST_F(ProtectRulePluginTest, RefusesPathsOutOfTheTemplateTree) {
  // Three links lead out of the tree: an absolute file link, a relative file link and a link to a
  // whole folder.
  fs::create_symlink(root_ + "/outside/Evil.so",
                     folders_.program_folder + "Template/Plugins/Link.so");
  fs::create_symlink("../../../outside/Evil.so",
                     folders_.program_folder + "Template/Plugins/Relative.so");
  fs::create_symlink(root_ + "/outside", folders_.program_folder + "Template/Out");
  const std::string evil = root_ + "/outside/Evil.so";
  prompt_.answer = true;  // even a confirmed warning must not load these
  for (std::string path : {std::string("../../outside/Evil.so"), std::string("..\\..\\outside\\Evil.so"),
                           evil, std::string("Plugins/Link.so"),
                           std::string("Plugins/Relative.so"), std::string("Out/Evil.so"),
                           std::string("Plugins/Missing.so"), std::string("Plugins"),
                           std::string("")}) {
    prompt_.shown.clear();
    // "AAAA" cannot verify, so an accepted path would show the warning; an empty prompt list
    // therefore proves each path was refused before the signature check.
    SetTemplate(path, "AAAA");
    CProtectRulePlugin host = MakeHost();
    EXPECT_EQ(host.Load(Template()), -1) << path;
    EXPECT_FALSE(host.LoadError().empty()) << path;
    EXPECT_TRUE(prompt_.shown.empty()) << path;
  }
  // No plug-in code ran for any refused path.
  EXPECT_TRUE(Calls().empty());
}

TEST_F(ProtectRulePluginTest, AcceptsInnerLinksAndBackslashes) {
  // A link whose target stays inside the tree is accepted, as is a backslash used as separator.
  fs::create_symlink("TolvanTestPluginFull.so",
                     folders_.program_folder + "Template/Plugins/Inner.so");
  for (const char* path : {"Plugins/Inner.so", "Plugins\\TolvanTestPluginFull.so"}) {
    // Signs over Full first, then only the path is changed; both paths reach Full's bytes, so the
    // signature still verifies.
    SetTemplate("Plugins/TolvanTestPluginFull.so");
    SetRuleText(Template(), layout::kPluginPath, path);
    CProtectRulePlugin host = MakeHost();
    EXPECT_EQ(host.Load(Template()), 0) << path << ": " << host.LoadError();
  }
}

TEST_F(ProtectRulePluginTest, LoadFailures) {
  struct Row {
    const char* name;
    const char* plugin;
    const char* script;
    int guard_result;
    std::vector<std::string> calls;
  };
  // NoClose is refused before InitPlugin runs; after a failed InitPlugin (5 or -1) ClosePlugin is
  // still called; a failed save runs no plug-in code at all.
  const Row rows[] = {
      {"no ClosePlugin", "Plugins/TolvanTestPluginNoClose.so", "", 0, {}},
      {"InitPlugin fails", "Plugins/TolvanTestPluginFull.so", "InitPlugin=5", 0,
       {"InitPlugin", "ClosePlugin"}},
      {"InitPlugin -1", "Plugins/TolvanTestPluginFull.so", "InitPlugin=-1", 0,
       {"InitPlugin", "ClosePlugin"}},
      {"settings not saved", "Plugins/TolvanTestPluginFull.so", "", -1, {}},
  };
  for (const Row& row : rows) {
    fs::remove(log_);
    setenv("TOLVAN_TEST_PLUGIN_SCRIPT", row.script, 1);
    guard_.result = row.guard_result;
    SetTemplate(row.plugin);
    CProtectRulePlugin host = MakeHost();
    EXPECT_EQ(host.Load(Template()), -1) << row.name;
    EXPECT_FALSE(host.IsLoaded());
    std::vector<std::string> calls;
    // Keeps only the call name, before the first space, dropping logged arguments.
    for (const std::string& line : Calls()) calls.push_back(line.substr(0, line.find(' ')));
    EXPECT_EQ(calls, row.calls) << row.name;
  }
  SetRuleText(Template(), layout::kPluginPath, "");
  CProtectRulePlugin host = MakeHost();
  EXPECT_EQ(host.Load(Template()), -1);
}

// Script rows read "<step>=<result>[:<mode>]"; on success the plug-in appends "/<step>" to the
// title, e.g. "R" becomes "R/InitRule".
TEST_F(ProtectRulePluginTest, TableOfStepResults) {
  struct Row {
    const char* script;
    int expected;
    const char* title_after;  // the rule's Title after the step
  };
  // A nonzero result is passed through unchanged, -1000 included, and leaves the rule untouched; 0
  // with a null, oversized or unparsable document becomes -1, also leaving the rule untouched.
  // Invalid UTF-16 units are read back as U+FFFD.
  const Row rows[] = {
      {"=0", 0, "R/%s"},
      {"=0:mark", 0, "R/%s"},
      {"=-100", -100, "R"},
      {"=-1000", -1000, "R"},
      {"=-1", -1, "R"},
      {"=7", 7, "R"},
      {"=0:null", -1, "R"},
      {"=0:huge", -1, "R"},
      {"=0:unparsable", -1, "R"},
      {"=0:badutf16", 0, "R\xEF\xBF\xBDx\xEF\xBF\xBD/%s"},
  };
  for (const char* step : {"InitRule", "ExecPluginUI", "BuildRule"}) {
    for (const Row& row : rows) {
      setenv("TOLVAN_TEST_PLUGIN_SCRIPT", (std::string(step) + row.script).c_str(), 1);
      // Reset for each row, because a successful step changes the title.
      SetRuleText(Rule(), layout::kTitle, "R");
      // A fresh host and load for each row, so the plug-in runs under this row's script.
      CProtectRulePlugin host = MakeHost();
      ASSERT_EQ(host.Load(Template()), 0);
      int result = std::string(step) == "InitRule" ? host.InitRule(Rule(), Template(), 1)
                   : std::string(step) == "ExecPluginUI" ? host.ExecPluginUI(nullptr, Rule(), 1)
                                                         : host.BuildRule(Rule(), 1);
      EXPECT_EQ(result, row.expected) << step << row.script;
      char expected_title[128];
      // Puts the step name into "%s"; titles without it pass through unchanged.
      std::snprintf(expected_title, sizeof(expected_title), row.title_after, step);
      EXPECT_EQ(Title(), expected_title) << step << row.script;
    }
  }
}

// PreClearOldRule returns the plug-in's result even when its document is null or unparsable,
// because nothing is read back; the rule keeps "R".
TEST_F(ProtectRulePluginTest, PreClearOldRuleCountsOnlyItsResult) {
  for (const char* script : {"PreClearOldRule=0", "PreClearOldRule=0:unparsable",
                             "PreClearOldRule=0:null", "PreClearOldRule=3"}) {
    setenv("TOLVAN_TEST_PLUGIN_SCRIPT", script, 1);
    CProtectRulePlugin host = MakeHost();
    ASSERT_EQ(host.Load(Template()), 0);
    int expected = std::string(script).ends_with("3") ? 3 : 0;
    EXPECT_EQ(host.PreClearOldRule(Rule(), Template()), expected) << script;
    EXPECT_EQ(Title(), "R") << script;
  }
}

// Minimal exports only InitPlugin and ClosePlugin, so every optional step returns -1000 and the
// error text falls back to the standard one.
TEST_F(ProtectRulePluginTest, MissingStepsAreNotImplemented) {
  SetTemplate("Plugins/TolvanTestPluginMinimal.so");
  CProtectRulePlugin host = MakeHost();
  ASSERT_EQ(host.Load(Template()), 0);
  EXPECT_EQ(host.PreClearOldRule(Rule(), Template()), -1000);
  EXPECT_EQ(host.InitRule(Rule(), Template(), 1), -1000);
  EXPECT_EQ(host.ExecPluginUI(nullptr, Rule(), 1), -1000);
  EXPECT_EQ(host.BuildRule(Rule(), 1), -1000);
  EXPECT_EQ(host.GetLastErrorText(), kPluginStandardError);
  EXPECT_EQ(Title(), "R");
}

TEST_F(ProtectRulePluginTest, LastErrorTexts) {
  struct Row {
    const char* mode;
    std::string expected;
  };
  // Null and empty texts give the standard error; a long text comes back as exactly kMaxErrorUnits
  // characters, 65536 'x's.
  const Row rows[] = {
      {"text", "テストプラグインのエラー"},
      {"null", std::string(kPluginStandardError)},
      {"empty", std::string(kPluginStandardError)},
      {"badutf16", "E\xEF\xBF\xBDr\xEF\xBF\xBD"},
      {"huge", std::string(CProtectRulePlugin::kMaxErrorUnits, 'x')},
  };
  for (const Row& row : rows) {
    setenv("TOLVAN_TEST_PLUGIN_SCRIPT", (std::string("GetLastErrorInfo=") + row.mode).c_str(), 1);
    CProtectRulePlugin host = MakeHost();
    ASSERT_EQ(host.Load(Template()), 0);
    EXPECT_EQ(host.GetLastErrorText(), row.expected) << row.mode;
  }
}

// The whole sequence of one rule creation: calling order and the texts of each failure.
TEST_F(ProtectRulePluginTest, RuleStepsInOrderWithTheirTexts) {
  struct Row {
    const char* name;
    const char* plugin;
    const char* script;
    bool re_init;
    bool ok;
    bool cancelled;
    std::string message;
    std::vector<std::string> calls;
  };
  const std::string standard(kPluginStandardError);
  // "parent=set" is logged when the plug-in receives a non-null parent window, just before
  // ExecPluginUI.
  const std::vector<std::string> all_new = {"InitPlugin", "InitRule", "parent=set",
                                            "ExecPluginUI", "BuildRule", "ClosePlugin"};
  // -1000 from a step lets the sequence go on; -100 from the dialog counts as cancelled without
  // asking for error text; other failures fetch GetLastErrorInfo, falling back to the standard
  // text; every row ends with ClosePlugin.
  const Row rows[] = {
      {"new rule", "Full", "", false, true, false, "", all_new},
      {"re-initialisation", "Full", "", true, true, false, "",
       {"InitPlugin", "PreClearOldRule", "InitRule", "parent=set", "ExecPluginUI",
        "BuildRule", "ClosePlugin"}},
      {"no optional steps", "Minimal", "", true, true, false, "",
       {"InitPlugin", "ClosePlugin"}},
      {"not implemented steps go on", "Full", "InitRule=-1000,BuildRule=-1000", false, true,
       false, "", all_new},
      {"load failure", "Full", "InitPlugin=1", false, false, false,
       std::string(kPluginLoadFailed), {"InitPlugin", "ClosePlugin"}},
      {"cancelled dialog", "Full", "ExecPluginUI=-100", false, false, true,
       std::string(kPluginCancelled),
       {"InitPlugin", "InitRule", "parent=set", "ExecPluginUI", "ClosePlugin"}},
      {"dialog error with text", "Full", "ExecPluginUI=1,GetLastErrorInfo=text", false, false,
       false, "テストプラグインのエラー",
       {"InitPlugin", "InitRule", "parent=set", "ExecPluginUI", "GetLastErrorInfo",
        "ClosePlugin"}},
      {"dialog error without text", "Full", "ExecPluginUI=1,GetLastErrorInfo=empty", false,
       false, false, standard,
       {"InitPlugin", "InitRule", "parent=set", "ExecPluginUI", "GetLastErrorInfo",
        "ClosePlugin"}},
      {"pre-clear failure", "Full", "PreClearOldRule=-1,GetLastErrorInfo=null", true, false,
       false, standard, {"InitPlugin", "PreClearOldRule", "GetLastErrorInfo", "ClosePlugin"}},
      {"init rule unreadable", "Full", "InitRule=0:unparsable", false, false, false,
       "テストプラグインのエラー", {"InitPlugin", "InitRule", "GetLastErrorInfo", "ClosePlugin"}},
      {"build failure", "Full", "BuildRule=-1", false, false, false, "テストプラグインのエラー",
       {"InitPlugin", "InitRule", "parent=set", "ExecPluginUI", "BuildRule",
        "GetLastErrorInfo", "ClosePlugin"}},
  };
  for (const Row& row : rows) {
    fs::remove(log_);
    setenv("TOLVAN_TEST_PLUGIN_SCRIPT", row.script, 1);
    SetTemplate(std::string("Plugins/TolvanTestPlugin") + row.plugin + ".so");
    SetRuleText(Rule(), layout::kTitle, "R");
    CWorkspace old_doc;
    CProtectRule old_rule(old_doc.GetAccess("ProtectRule"));
    SetRuleText(old_rule, layout::kTitle, "Old");
    std::vector<std::string> order;
    // Any non-null address serves as parent window; the plug-in only logs that one was set.
    int parent = 0;
    PluginRuleSteps steps;
    steps.template_rule = Template();
    steps.rule = Rule();
    // A re-initialisation passes the old rule and new_rule 0, which adds PreClearOldRule before
    // InitRule.
    steps.old_rule = row.re_init ? &old_rule : nullptr;
    steps.parent_window = &parent;
    steps.new_rule = row.re_init ? 0 : 1;
    // Marks the title so the final check can show the template copy happened before InitRule.
    steps.copy_template = [&] { SetRuleText(Rule(), layout::kTitle, "Copied"); };
    std::vector<std::string> progress;
    steps.progress = [&](bool visible, std::string_view title, std::string_view text) {
      progress.push_back(std::string(visible ? "show " : "hide ") + std::string(title) + "|" +
                         std::string(text));
    };
    CProtectRulePlugin host = MakeHost();
    PluginRuleOutcome outcome = RunPluginRuleSteps(host, steps);
    EXPECT_EQ(outcome.ok, row.ok) << row.name;
    EXPECT_EQ(outcome.cancelled, row.cancelled) << row.name;
    EXPECT_EQ(outcome.message, row.message) << row.name;
    // The steps unload the host in every outcome, failures included.
    EXPECT_FALSE(host.IsLoaded()) << row.name;
    std::vector<std::string> calls;
    for (const std::string& line : Calls()) calls.push_back(line.substr(0, line.find(' ')));
    EXPECT_EQ(calls, row.calls) << row.name;
    // Both progress calls are expected even with Minimal, which has no BuildRule.
    if (row.ok) {
      // Progress texts around build rule, whether or not the plug-in has one.
      EXPECT_EQ(progress, (std::vector<std::string>{
                              "show " + std::string(kPluginProgressTitle) + "|" +
                                  std::string(kPluginProgressText),
                              "hide " + std::string(kPluginProgressTitle) + "|" +
                                  std::string(kPluginProgressText)}))
          << row.name;
    }
    if (row.ok && std::string(row.plugin) == "Full" && row.script[0] == '\0') {
      // The template was copied before init rule, whose mark survives the later steps.
      EXPECT_EQ(Title(), "Copied/InitRule/ExecPluginUI/BuildRule") << row.name;
    }
  }
}

// The plug-in logs the new-rule flag and the titles of the rule and template it received; calls[0]
// is InitPlugin.
TEST_F(ProtectRulePluginTest, InitRuleSeesRuleAndTemplateAndFlag) {
  CProtectRulePlugin host = MakeHost();
  ASSERT_EQ(host.Load(Template()), 0);
  ASSERT_EQ(host.InitRule(Rule(), Template(), 0), 0);
  std::vector<std::string> calls = Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1], "InitRule new=0 title=R template=T");
}

}  // namespace
}  // namespace tolvan::editor

namespace tolvan::editor {
namespace {

// Saves the document through the guard, reads it back to find the unsaved value, then checks that
// a path in a missing folder gives -1 with a reason.
TEST(WorkspaceRecoveryGuard, WritesTheWorkingDocumentOrSaysWhyNot) {
  CWorkspace document;
  document.GetAccess("Setting::GlobalOption").SetString("Unsaved", "change");
  std::string dir = ::testing::TempDir();
  std::string path = dir + "/recovery_guard_test.xml";
  WorkspaceRecoveryGuard guard(document, path);
  std::string error;
  ASSERT_EQ(guard.SaveBeforePluginRuns(&error), 0) << error;
  CWorkspace back;
  ASSERT_EQ(back.LoadFile(path), 0);
  EXPECT_EQ(back.GetAccess("Setting::GlobalOption").GetString("Unsaved"), "change");
  // Removed so a later run starts without the file.
  std::remove(path.c_str());

  WorkspaceRecoveryGuard nowhere(document, dir + "/no/such/folder/x.xml");
  EXPECT_EQ(nowhere.SaveBeforePluginRuns(&error), -1);
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace tolvan::editor

/*
 * Tests the plug-in entry points through a scripted plug-in object. Each test sets answers in the
 * fixture's Script, which g_script points at. It makes the object through RunInitPlugin with
 * MakeScripted as the factory. It drives the Run* entry points with boundary strings saved from
 * CWorkspace documents, then checks the results, the in-and-out string and what the object
 * recorded. TearDown calls RunClosePlugin so the module's single object never carries into the
 * next test. Looping tests close it at the end of each round, since an InitPlugin on a live object
 * fails.
 */
#include "plugins/skeleton/plugin_skeleton.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/workspace.h"
#include "plugins/skeleton/bstr_text.h"

namespace tolvan::plugin {
namespace {

// A plug-in object whose answers the tests set, recording what it was called with.
struct Script {
  // Returned by Init as is; a non-zero value comes back from RunInitPlugin while the object stays
  // in place.
  int init_result = 0;
  // Returned by InitRule; only kResultSuccess makes the step write "written" into kInfo, so a
  // handed-back document shows the change.
  int step_result = kResultNotImplemented;
  std::string error_text;
  // Each call in order; InitRule adds its new_rule argument, as in "InitRule 0".
  std::vector<std::string> calls;
  std::string seen_environment;
  std::string seen_title;
  std::string seen_template_title;
  bool fail_factory = false;
  // Makes InitRule throw after it has recorded both titles, so the exception reaches the entry
  // point's catch.
  bool throw_in_step = false;
};
// The factory takes no arguments, so the object reaches its Script through this pointer; TearDown
// clears it only after RunClosePlugin has called Close.
Script* g_script = nullptr;

class ScriptedPlugin : public CPluginSkeleton {
 public:
  int Init(const CWorkspaceAccess& environment) override {
    g_script->calls.push_back("Init");
    g_script->seen_environment = environment.GetString(kSettingRootPathKey);
    return g_script->init_result;
  }
  void Close() override { g_script->calls.push_back("Close"); }
  int InitRule(const CProtectRule& rule, const CProtectRule& tmpl, int new_rule) override {
    g_script->calls.push_back("InitRule " + std::to_string(new_rule));
    // Both titles are recorded before the throw and result checks, so even a failing step shows
    // which documents reached the plug-in.
    g_script->seen_title = GetRuleText(rule, layout::kTitle);
    g_script->seen_template_title = GetRuleText(tmpl, layout::kTitle);
    if (g_script->throw_in_step) throw std::runtime_error("boom");
    if (g_script->step_result == kResultSuccess) SetRuleText(rule, layout::kInfo, "written");
    return g_script->step_result;
  }
  std::string GetLastErrorInfo() override { return g_script->error_text; }
};

CPluginSkeleton* MakeScripted() {
  return g_script->fail_factory ? nullptr : new ScriptedPlugin();
}

// The boundary text of a rule document with only its title set, used as the in-and-out string or
// the template a rule step loads.
std::string RuleText(std::string_view title) {
  CWorkspace document;
  SetRuleText(CProtectRule(document.GetAccess(kProtectRuleNode)), layout::kTitle, title);
  return document.SaveText();
}

class PluginSkeletonTest : public ::testing::Test {
 protected:
  void SetUp() override { g_script = &script_; }
  void TearDown() override {
    RunClosePlugin();
    g_script = nullptr;
  }
  // The environment string is freed by BstrPtr after the call, since RunInitPlugin only loads it
  // into a document.
  int Init(std::string_view environment = "") {
    BstrPtr env(NewBstr(environment));
    return RunInitPlugin(env.get(), MakeScripted);
  }
  Script script_;
};

// The failed second InitPlugin never reaches the object's Init, so calls holds one Init before
// Close.
TEST_F(PluginSkeletonTest, SecondInitFailsUntilClose) {
  EXPECT_EQ(Init(), 0);
  EXPECT_EQ(Init(), kResultFailure);
  RunClosePlugin();
  EXPECT_EQ(CurrentPluginObject(), nullptr);
  EXPECT_EQ(Init(), 0);
  EXPECT_EQ(script_.calls, (std::vector<std::string>{"Init", "Close", "Init"}));
}

// The object is stored before its Init runs, so a failing Init (7) still blocks the next
// InitPlugin until ClosePlugin.
TEST_F(PluginSkeletonTest, FailedInitKeepsTheObject) {
  script_.init_result = 7;
  EXPECT_EQ(Init(), 7);
  EXPECT_NE(CurrentPluginObject(), nullptr);
  EXPECT_EQ(Init(), kResultFailure);
}

// A null from the factory stores nothing, so a later InitPlugin may try again.
TEST_F(PluginSkeletonTest, FactoryFailureKeepsNoObject) {
  script_.fail_factory = true;
  EXPECT_EQ(Init(), kResultFailure);
  EXPECT_EQ(CurrentPluginObject(), nullptr);
}

TEST_F(PluginSkeletonTest, EnvironmentReachesInit) {
  CWorkspace env;
  env.GetAccess(kEnvironmentNode).SetString(kSettingRootPathKey, "/var/lib/Orvantis/Tolvan/");
  EXPECT_EQ(Init(env.SaveText()), 0);
  EXPECT_EQ(script_.seen_environment, "/var/lib/Orvantis/Tolvan/");
}

TEST_F(PluginSkeletonTest, ResultsOfARuleStep) {
  // Each result: the in-and-out string is freed (the leak checker sees to that) and only
  // success stores a new one.
  for (int result : {kResultNotImplemented, kResultFailure, kResultCancelled, 5}) {
    script_.step_result = result;
    ASSERT_EQ(Init(), 0);
    BSTR rule = NewBstr(RuleText("old"));
    BstrPtr tmpl(NewBstr(RuleText("template")));
    // The value 5, outside the named results, passes through unchanged like the others.
    EXPECT_EQ(RunInitRule(&rule, tmpl.get(), 1), result);
    EXPECT_EQ(rule, nullptr) << result;
    EXPECT_EQ(script_.seen_title, "old");
    EXPECT_EQ(script_.seen_template_title, "template");
    RunClosePlugin();
  }
}

TEST_F(PluginSkeletonTest, SuccessHandsBackTheChangedDocument) {
  script_.step_result = kResultSuccess;
  ASSERT_EQ(Init(), 0);
  BSTR rule = NewBstr(RuleText("old"));
  EXPECT_EQ(RunInitRule(&rule, nullptr, 0), 0);
  // The stored string now belongs to the caller; the holder frees it.
  BstrPtr owned(rule);
  CWorkspace back;
  // LoadText answers 0 when the text parses.
  ASSERT_EQ(back.LoadText(BstrToUtf8(owned.get())), 0);
  CProtectRule result(back.GetAccess(kProtectRuleNode));
  // The title survives because the step changes the loaded document rather than a new one.
  EXPECT_EQ(GetRuleText(result, layout::kTitle), "old");
  EXPECT_EQ(GetRuleText(result, layout::kInfo), "written");
  EXPECT_EQ(script_.calls.back(), "InitRule 0");
}

TEST_F(PluginSkeletonTest, UnparsableRuleReachesThePluginEmpty) {
  script_.step_result = kResultSuccess;
  ASSERT_EQ(Init(), 0);
  BSTR rule = NewBstr("<not xml");
  // Only the parse fails, and that is not reported: the step still succeeds and returns the
  // document as the plug-in left it.
  EXPECT_EQ(RunInitRule(&rule, nullptr, 1), 0);
  BstrPtr owned(rule);
  CWorkspace back;
  ASSERT_EQ(back.LoadText(BstrToUtf8(owned.get())), 0);
  CProtectRule result(back.GetAccess(kProtectRuleNode));
  EXPECT_EQ(script_.seen_title, "");
  EXPECT_EQ(GetRuleText(result, layout::kTitle), "");
  EXPECT_EQ(GetRuleText(result, layout::kInfo), "written");
}

// The base class's steps return kResultNotImplemented, and the in-and-out string is still freed,
// because RunRuleStep takes it over before it runs the step.
TEST_F(PluginSkeletonTest, DefaultStepsAreNotImplemented) {
  ASSERT_EQ(Init(), 0);
  BSTR rule = NewBstr(RuleText("x"));
  EXPECT_EQ(RunPreClearOldRule(&rule, nullptr), kResultNotImplemented);
  EXPECT_EQ(rule, nullptr);
  rule = NewBstr(RuleText("x"));
  EXPECT_EQ(RunExecPluginUI(nullptr, &rule, 1), kResultNotImplemented);
  rule = NewBstr(RuleText("x"));
  EXPECT_EQ(RunBuildRule(&rule, 1), kResultNotImplemented);
  EXPECT_EQ(rule, nullptr);
}

TEST_F(PluginSkeletonTest, AThrowingStepFailsAndFreesTheString) {
  script_.throw_in_step = true;
  ASSERT_EQ(Init(), 0);
  BSTR rule = NewBstr(RuleText("x"));
  // The entry point's catch turns the exception into kResultFailure; the string was already taken
  // over, so it is null.
  EXPECT_EQ(RunInitRule(&rule, nullptr, 1), kResultFailure);
  EXPECT_EQ(rule, nullptr);
}

// RunRuleStep takes over the string before it checks for an object, so it is freed even here; a
// null in-and-out pointer fails the same way.
TEST_F(PluginSkeletonTest, StepsWithoutAnObjectFailAndFree) {
  BSTR rule = NewBstr(RuleText("x"));
  EXPECT_EQ(RunBuildRule(&rule, 1), kResultFailure);
  EXPECT_EQ(rule, nullptr);
  EXPECT_EQ(RunBuildRule(nullptr, 1), kResultFailure);
}

TEST_F(PluginSkeletonTest, LastErrorIsNeverNull) {
  // An empty text and a non-ASCII one both come back unchanged through the UTF-16 string.
  for (const char* text : {"", "エラー"}) {
    script_.error_text = text;
    ASSERT_EQ(Init(), 0);
    BstrPtr error(RunGetLastErrorInfo());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(BstrToUtf8(error.get()), text);
    RunClosePlugin();
  }
  // With no object the text stays empty, yet a string is still returned.
  BstrPtr without_object(RunGetLastErrorInfo());
  EXPECT_NE(without_object, nullptr);
}

}  // namespace
}  // namespace tolvan::plugin

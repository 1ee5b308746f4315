// The rule builder from template to finished rule: the progress never shown for a quick
// build, the searches by protect path (a star-ended path scanned as the folder, DOC and doc
// one extension) and by protect extension, the progress texts in order, cancellation during
// the folder scan adding nothing, the plug-in's dialog and build hook (cancel, failure, an
// exception), the abnormal rule, the re-initialisation, and CreateRuleFromTemplate (the
// call the installer and the pages make) running the builder.
#include "editor/builder/protect_rule_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "common/setting_layout.h"
#include "driver/filter/testing/daemon_process.h"
#include "editor/builder/builder_fixture_testing.h"
#include "editor/builder/builder_texts.h"
#include "editor/builder/rule_creation.h"
#include "editor/plugins/plugin_texts.h"
#include "editor/settings/protect_rule_editor.h"
#include "editor/settings/setting_manager.h"
#include "editor/templates/template_fixture_testing.h"

namespace tolvan::builder {
namespace {

using Texts = std::vector<std::string>;

// A plug-in host whose hooks return what each test sets. Unload clears loaded and counts calls, so
// a test can check that the builder unloads the plug-in exactly once.
class FakePlugin : public TemplatePluginHost {
 public:
  int Load(const CProtectRule&) override {
    loaded = 1;
    return 0;
  }
  int IsLoaded() override { return loaded; }
  int PreClearOldRule(const CProtectRule&, const CProtectRule&) override { return 0; }
  int InitRule(const CProtectRule&, const CProtectRule&, int) override { return 0; }
  int ExecPluginUI(void*, const CProtectRule&, int) override { return ui_result; }
  // The optional sleep lets a build outlast the progress delay. On success it adds "/from/plugin"
  // to the protect paths, so the test can see that the plug-in's changes reach the committed rule;
  // a nonzero result adds nothing.
  int BuildRule(const CProtectRule& rule, int) override {
    if (build_delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(build_delay_ms));
    if (build_throws) throw std::runtime_error("unexpected");
    if (build_result == 0) GetRuleList(rule, layout::kProtectPathList).Add("/from/plugin");
    return build_result;
  }
  // Returned for every failing hook: the cases with dialog −1 and build −5 both expect this text.
  std::string GetLastErrorText() override { return "プラグインの失敗"; }
  void Unload() override {
    loaded = 0;
    ++unloads;
  }

  int loaded = 0;
  int ui_result = 0;
  int build_result = 0;
  int build_delay_ms = 0;
  bool build_throws = false;
  int unloads = 0;
};

class ProtectRuleBuilderTest : public ::testing::Test {
 protected:
  // The docs folder holds files in nested folders, two extensions that differ only in case, and a
  // file without an extension, so the path search must walk subfolders and fold case. Templates
  // are written as Category.xml and Template.xml under program/Template/ before the manager loads
  // them.
  void SetUp() override {
    docs_ = fixture_.Root() + "/docs";
    for (const char* name : {"a.DOC", "b.doc", "sub/c.tpic", "sub/deeper/d.uonly", "noext"}) {
      testing::WriteProgram(docs_ + "/" + name);
    }
    std::string root = scratch_.path() + "program/Template/";
    auto write = [](const std::string& path, const std::string& node,
                    const tolvan::testing::KeyList& keys) {
      // An ASSERT failing here only leaves the lambda, but the test is still marked failed.
      ASSERT_TRUE(tolvan::testing::WriteTemplateDocument(path, node, keys));
    };
    write(root + "LeakGuard/docs/Category.xml", "Category", {{"Name", "Docs"}});
    // One protect file is enough to make the rule normal without any search.
    write(root + "LeakGuard/docs/plain/Template.xml", "Template",
          {{"Name", "Plain"}, {"ProtectInfo::ProtectFileList::ProtectFileList_0000", "*.x"}});
    write(root + "LeakGuard/docs/bypath/Template.xml", "Template",
          {{"Name", "ByPath"},
           {"EditInfo::EditOption::AutoAcceptProgramSetupByProtectPath", "1"},
           {"ProtectInfo::ProtectPathList::ProtectPathList_0000", "%DOCS%/*"},
           {"ProtectInfo::AcceptProgramList::AcceptProgramList_0000", fixture_.Bin() + "/printer"}});
    // Two folders let a cancel at the first folder's detail show that the second is never scanned.
    write(root + "LeakGuard/docs/twopaths/Template.xml", "Template",
          {{"Name", "TwoPaths"},
           {"EditInfo::EditOption::AutoAcceptProgramSetupByProtectPath", "1"},
           {"ProtectInfo::ProtectPathList::ProtectPathList_0000", "%DOCS%/sub"},
           {"ProtectInfo::ProtectPathList::ProtectPathList_0001", "%DOCS%"}});
    // The details show each pattern as the search received it, e.g. ".*.uonly".
    write(root + "LeakGuard/docs/byext/Template.xml", "Template",
          {{"Name", "ByExt"},
           {"EditInfo::EditOption::AutoAcceptProgramSetupByProtectExtension", "1"},
           {"ProtectInfo::ProtectFileList::ProtectFileList_0000", "*.uonly"},
           {"ProtectInfo::ProtectFileList::ProtectFileList_0001", "*.DOC"}});
    // No protect entries at all, which the builder rejects as an abnormal rule.
    write(root + "LeakGuard/docs/empty/Template.xml", "Template", {{"Name", "Empty"}});
    write(root + "SystemGuard/docs/Category.xml", "Category", {{"Name", "Self"}});
    // Gives the plug-in tests a template whose extension search finds tool.exe.
    write(root + "SystemGuard/docs/guard/Template.xml", "Template",
          {{"Name", "Guard"},
           {"EditInfo::Plugin::PluginFile", "Guard.so"},
           {"EditInfo::EditOption::AutoAcceptProgramSetupByProtectExtension", "1"},
           {"ProtectInfo::ProtectFileList::ProtectFileList_0000", "*.tool"}});
    templates_.Load();
  }

  // Only DOCS resolves; any other name yields nullopt.
  std::optional<std::string> Environment(std::string_view name) {
    if (name == "DOCS") return docs_;
    return std::nullopt;
  }

  struct Outcome {
    std::string error;  // "" on success
    bool cancelled = false;
    Texts accepted;
    Texts paths;
    std::string name;
  };

  // Builds a new rule of `name` in one transaction, committed on success.
  Outcome Build(const std::string& name, FakePlugin* plugin = nullptr) {
    Outcome outcome;
    try {
      CProtectRuleEditor editor(settings_);
      editor.BeginEdit();
      CProtectRule rule = editor.AddRule();
      TemplateApplication application{templates_, editor.GetRuleList(), plugin,
                                      [this](std::string_view n) { return Environment(n); }};
      CProtectRuleBuilder builder(progress_, fixture_.Sources());
      builder.Build(application, name, rule, nullptr, 1);
      outcome.accepted = GetRuleListItems(rule, layout::kAcceptProgramList);
      outcome.paths = GetRuleListItems(rule, layout::kProtectPathList);
      outcome.name = GetRuleText(rule, layout::kName);
      editor.EndEdit();
    } catch (const CProtectRuleBuilderException& e) {
      outcome.error = e.GetText();
      outcome.cancelled = e.IsCancelledByUser();
    }
    return outcome;
  }

  // A fresh editor with empty filters counts the committed rules only.
  size_t RuleCount() {
    CProtectRuleEditor editor(settings_);
    std::vector<CProtectRule> rules;
    editor.GetFilteredRuleList(rules, "", "");
    return rules.size();
  }

  testing::ProgramFixture fixture_;
  std::string docs_;
  // scratch_ must be declared before templates_ and settings_, because their initialisers use its
  // path.
  tolvan::testing::TempRuntimeDir scratch_;
  CProtectRuleTemplateManager templates_{scratch_.path() + "program/"};
  CSettingManager settings_{nullptr, scratch_.path() + "data/"};
  testing::RecordingProgress progress_;
};

TEST_F(ProtectRuleBuilderTest, AQuickBuildWithoutSearchesOrPluginNeverShowsTheProgress) {
  // The builder asks for a 300 ms delay. A build with no search and no plug-in ends before it, so
  // the display is never shown, yet the final texts are still recorded.
  progress_.UseQuickWindow(10000);
  Outcome outcome = Build("Plain");
  EXPECT_EQ(outcome.error, "");
  EXPECT_EQ(outcome.name, "Plain");
  EXPECT_EQ(progress_.DelayAsked(), 300u);
  EXPECT_FALSE(progress_.Shown());
  EXPECT_EQ(progress_.Caption(), "自動設定を実行中です...");
  EXPECT_EQ(progress_.Texts(), (Texts{"H:完了", "D:"}));
}

TEST_F(ProtectRuleBuilderTest, SearchByProtectPathAddsTheProgramsOfTheFilesFound) {
  Outcome outcome = Build("ByPath");
  ASSERT_EQ(outcome.error, "");
  const std::string& bin = fixture_.Bin();
  // The template's own program stays first and is not repeated.
  Texts accepted = outcome.accepted;
  ASSERT_FALSE(accepted.empty());
  EXPECT_EQ(accepted.front(), bin + "/printer");
  std::sort(accepted.begin(), accepted.end());
  EXPECT_EQ(accepted, (Texts{bin + "/Image Tool/view", bin + "/My Word", bin + "/notepadish",
                             bin + "/printer", bin + "/userprog"}));
  // DOC and doc are one extension; each folder named in the detail; the texts in order.
  Texts texts = progress_.Texts();
  // Finding one detail for DOC/doc shows that the two spellings were merged into one search.
  size_t doc = std::count_if(texts.begin(), texts.end(), [](const std::string& t) {
    return t == "D:拡張子: .DOC" || t == "D:拡張子: .doc";
  });
  EXPECT_EQ(doc, 1u);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "D:検索中:" + docs_ + "/"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "D:検索中:" + docs_ + "/sub/deeper/"),
            texts.end());
  auto at = [&](const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) - texts.begin();
  };
  EXPECT_LT(at("H:フォルダを調査しています"), at("H:プログラムを検索しています"));
  EXPECT_LT(at("H:プログラムを検索しています"), at("H:完了"));
  EXPECT_EQ(texts.back(), "D:");
}

TEST_F(ProtectRuleBuilderTest, SearchByProtectExtension) {
  Outcome outcome = Build("ByExt");
  ASSERT_EQ(outcome.error, "");
  const std::string& bin = fixture_.Bin();
  EXPECT_EQ(outcome.accepted, (Texts{bin + "/userprog", bin + "/My Word", bin + "/printer"}));
  Texts texts = progress_.Texts();
  EXPECT_EQ(texts, (Texts{"H:プログラムを検索しています", "D:拡張子: .*.uonly",
                          "D:拡張子: .*.DOC", "H:完了", "D:"}));
}

TEST_F(ProtectRuleBuilderTest, CancelDuringTheFolderScanAddsNothingAndRollsBack) {
  // The cancel fires on the first folder detail. TwoPaths has two folders, yet only one folder
  // detail is recorded.
  progress_.CancelOn("D:検索中:");
  Outcome outcome = Build("TwoPaths");
  EXPECT_EQ(outcome.error, "中断しました");
  EXPECT_TRUE(outcome.cancelled);
  // The rule added in the cancelled transaction is not committed.
  EXPECT_EQ(RuleCount(), 0u);
  // The scan stopped at the next folder: the program search never began.
  Texts texts = progress_.Texts();
  EXPECT_EQ(std::find(texts.begin(), texts.end(), "H:プログラムを検索しています"), texts.end());
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                          [](const std::string& t) { return t.rfind("D:検索中:", 0) == 0; }),
            1);
}

// The editor is kept here so the rule can be inspected after the throw: the template's protect
// files stay and no searched program is added.
TEST_F(ProtectRuleBuilderTest, CancelDuringTheProgramSearchLeavesTheRuleAsTheTemplateMadeIt) {
  progress_.CancelOn("D:拡張子:");
  CProtectRuleEditor editor(settings_);
  editor.BeginEdit();
  CProtectRule rule = editor.AddRule();
  TemplateApplication application{templates_, editor.GetRuleList(), nullptr,
                                  [this](std::string_view n) { return Environment(n); }};
  CProtectRuleBuilder builder(progress_, fixture_.Sources());
  try {
    builder.Build(application, "ByExt", rule, nullptr, 1);
    ADD_FAILURE() << "no cancel";
  } catch (const CProtectRuleBuilderException& e) {
    EXPECT_EQ(e.GetText(), "中断しました");
    EXPECT_TRUE(e.IsCancelledByUser());
  }
  EXPECT_EQ(GetRuleListItems(rule, layout::kAcceptProgramList), Texts{});
  EXPECT_EQ(GetRuleListItems(rule, layout::kProtectFileList), (Texts{"*.uonly", "*.DOC"}));
}

TEST_F(ProtectRuleBuilderTest, ThePluginsDialogAndBuildHook) {
  struct Case {
    int ui_result;
    int build_result;
    bool build_throws;
    std::string error;
    bool cancelled;
  };
  // kPluginEntryAbsent from both hooks counts as success. −100 from the dialog is a user cancel.
  // −1 from the dialog and −5 from the build report the plug-in's text. An exception becomes the
  // builder's internal error.
  const Case cases[] = {
      {0, 0, false, "", false},
      {kPluginEntryAbsent, kPluginEntryAbsent, false, "", false},
      {-100, 0, false, "中断しました。", true},
      {-1, 0, false, "プラグインの失敗", false},
      {0, -5, false, "プラグインの失敗", false},
      {0, 0, true, "ルール登録処理中に、内部エラーが発生しました。", false},
  };
  for (const Case& c : cases) {
    FakePlugin plugin;
    plugin.ui_result = c.ui_result;
    plugin.build_result = c.build_result;
    plugin.build_throws = c.build_throws;
    Outcome outcome = Build("Guard", &plugin);
    EXPECT_EQ(outcome.error, c.error) << c.ui_result << " " << c.build_result;
    EXPECT_EQ(outcome.cancelled, c.cancelled);
    // Each case, passing or failing, must unload the plug-in exactly once.
    EXPECT_EQ(plugin.unloads, 1) << "the plug-in goes with the builder";
    if (c.error.empty()) {
      EXPECT_EQ(outcome.accepted, Texts{fixture_.Bin() + "/tool.exe"});
      // Only a build hook that ran and returned 0 adds "/from/plugin"; an absent entry adds
      // nothing.
      if (c.build_result == 0) {
        EXPECT_EQ(outcome.paths, Texts{"/from/plugin"});
      }
      // Remove the rule again for the next case (Guard may be registered once).
      CProtectRuleEditor editor(settings_);
      editor.BeginEdit();
      editor.GetRuleList().RemoveItem(0);
      editor.EndEdit();
    }
  }
}

TEST_F(ProtectRuleBuilderTest, ASlowBuildShowsTheProgressAndTheTextsReachIt) {
  FakePlugin plugin;
  // 600 ms is longer than the 300 ms delay, so the display appears and receives the plug-in
  // heading and detail.
  plugin.build_delay_ms = 600;
  Outcome outcome = Build("Guard", &plugin);
  EXPECT_EQ(outcome.error, "");
  EXPECT_TRUE(progress_.Shown());
  Texts texts = progress_.Texts();
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[0], "H:自動設定プラグインを実行しています");
  EXPECT_EQ(texts[1], "D:自動設定プラグインを実行しています....");
}

TEST_F(ProtectRuleBuilderTest, ARuleThatProtectsNothingIsAbnormal) {
  Outcome outcome = Build("Empty");
  // Empty protects nothing, so the check after the build fails and the transaction is never
  // committed.
  EXPECT_EQ(outcome.error, "ルール生成中に、内部エラーが発生しました。\r\n生成されたルールが異常です。");
  EXPECT_EQ(RuleCount(), 0u);
}

TEST_F(ProtectRuleBuilderTest, ReinitialisationKeepsTheName) {
  ASSERT_EQ(Build("ByExt").error, "");
  CProtectRuleEditor editor(settings_);
  editor.BeginEdit();
  // The existing rule is renamed and given an extra program. Rebuilding it with new_rule 0 keeps
  // "Renamed", but the accept list comes back as ByExt's 3 programs, so "/old/program" is dropped.
  CProtectRule rule(editor.GetRuleList().GetItem(editor.FindRuleByName("ByExt")));
  SetRuleText(rule, layout::kName, "Renamed");
  GetRuleList(rule, layout::kAcceptProgramList).Add("/old/program");
  TemplateApplication application{templates_, editor.GetRuleList(), nullptr,
                                  [this](std::string_view n) { return Environment(n); }};
  RebuildRule(application, "ByExt", rule, progress_, fixture_.Sources());
  editor.EndEdit();
  EXPECT_EQ(GetRuleText(rule, layout::kName), "Renamed");
  EXPECT_EQ(GetRuleListItems(rule, layout::kAcceptProgramList).size(), 3u);
}

TEST_F(ProtectRuleBuilderTest, CreateRuleFromTemplateRunsTheBuilder) {
  // The call the installer and the pages make, with the progress given and without.
  EXPECT_EQ(CreateRuleWithBuilder(settings_, templates_, "ByExt", nullptr, true, progress_,
                                  fixture_.Sources()),
            "ByExt");
  EXPECT_EQ(CreateRuleFromTemplate(settings_, templates_, "Plain", nullptr, true), "Plain");
  // One rule from ByExt and one from Plain.
  EXPECT_EQ(RuleCount(), 2u);
  try {
    CreateRuleFromTemplate(settings_, templates_, "Empty", nullptr, true);
    ADD_FAILURE() << "no error";
  } catch (const CProtectRuleBuilderException& e) {
    EXPECT_EQ(e.GetText(), "ルール生成中に、内部エラーが発生しました。\r\n生成されたルールが異常です。");
  }
  // The failed Empty build leaves the count at 2, because its transaction was rolled back.
  EXPECT_EQ(RuleCount(), 2u);
}

}  // namespace
}  // namespace tolvan::builder

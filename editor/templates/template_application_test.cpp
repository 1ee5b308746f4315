// Applying templates to the user's rules: names (_00, _01, a freed suffix taken again),
// the refusal of a second rule from a once-only template, the copy, expansion on and off,
// the plug-in hooks through a stand-in host, the abnormal rule, and the roll-back that
// leaves no trace of a failed creation.
#include "editor/templates/template_application.h"

#include <gtest/gtest.h>

#include <map>

#include "common/setting_layout.h"
#include "driver/filter/testing/daemon_process.h"
#include "editor/settings/protect_rule_editor.h"
#include "editor/settings/setting_manager.h"
#include "editor/templates/template_fixture_testing.h"
#include "editor/templates/template_sorts.h"

namespace tolvan {
namespace {

using testing::KeyList;
using testing::WriteTemplateDocument;

// A scripted plug-in host: each call is recorded as text in calls so tests can compare order and
// arguments, and the fields below set what each call returns.
class FakePluginHost : public TemplatePluginHost {
 public:
  int Load(const CProtectRule& template_rule) override {
    // The expected calls show this path joined to the template's folder, e.g.
    // "SystemGuard/self/guard/Guard.so" for PluginFile "Guard.so".
    calls.push_back("Load " + GetRuleText(template_rule, layout::kPluginPath));
    loaded = load_result == 0;
    return load_result;
  }
  int IsLoaded() override { return loaded; }
  int PreClearOldRule(const CProtectRule& old_rule, const CProtectRule&) override {
    // at(0) throws std::out_of_range when the old rule has no protect path; the test that
    // re-initialises gives it one.
    calls.push_back("PreClear " + GetRuleText(old_rule, layout::kName) + " " +
                    GetRuleListItems(old_rule, layout::kProtectPathList).at(0));
    return pre_clear_result;
  }
  int InitRule(const CProtectRule& rule, const CProtectRule&, int new_rule) override {
    calls.push_back("Init " + std::to_string(new_rule) + " " + GetRuleText(rule, layout::kName));
    // A path is added only on success, so a rule whose InitRule is absent has nothing to protect
    // and fails CheckBuiltRule.
    if (init_result == 0) GetRuleList(rule, layout::kProtectPathList).Add("/from/plugin");
    return init_result;
  }
  std::string GetLastErrorText() override { return "プラグインの失敗"; }

  int load_result = 0;
  // By default PreClearOldRule reports an absent entry, which ApplyTemplate lets pass.
  int pre_clear_result = kPluginEntryAbsent;
  int init_result = 0;
  int loaded = 0;
  std::vector<std::string> calls;
};

// Only HOME is known; any other name stays as written.
std::optional<std::string> Fixed(std::string_view name) {
  if (name == "HOME") return std::string("/home/u");
  return std::nullopt;
}

class TemplateApplicationTest : public ::testing::Test {
 protected:
  // Six templates in two categories: MyDocs with default expansion, Raw with two switches off,
  // Folder for many registrations, Empty with no lists, and Guard naming a plug-in.
  void SetUp() override {
    program_ = scratch_.path() + "program/";
    std::string root = program_ + "Template/";
    // Docs ranks 2 and Self ranks 1, which the sort test relies on.
    Write(root + "LeakGuard/docs/Category.xml", "Category", {{"Name", "Docs"}, {"ViewRank", "2"}});
    Write(root + "LeakGuard/docs/mydocs/Template.xml", "Template",
          {{"Name", "MyDocs"},
           {"EditInfo::EditOption::ViewRank", "3"},
           {"ProtectInfo::ProtectPathList::ProtectPathList_0000", "%HOME%/Documents"},
           {"ProtectInfo::ProtectPathList::ProtectPathList_0001", "%NOPE%/x"},
           {"ProtectInfo::AcceptProgramList::AcceptProgramList_0000", "%HOME%/bin/tool"},
           {"ProtectInfo::ExclusionPathList::ExclusionPathList_0000", "%HOME%/Documents/tmp"}});
    // ExpandAcceptProgramList is not set, so Raw's program list is still expanded.
    Write(root + "LeakGuard/docs/raw/Template.xml", "Template",
          {{"Name", "Raw"},
           {"EditInfo::EditOption::ExpandProtectPathList", "0"},
           {"EditInfo::EditOption::ExpandExclusionList", "0"},
           {"ProtectInfo::ProtectPathList::ProtectPathList_0000", "%HOME%/Raw"},
           {"ProtectInfo::AcceptProgramList::AcceptProgramList_0000", "%HOME%/bin/raw"},
           {"ProtectInfo::ExclusionPathList::ExclusionPathList_0000", "%HOME%/Raw/tmp"}});
    Write(root + "LeakGuard/docs/folder/Template.xml", "Template",
          {{"Name", "Folder"},
           {"EditInfo::EditOption::ViewRank", "1"},
           {"EditInfo::EditOption::MultiItem", "1"},
           {"ProtectInfo::ProtectFileList::ProtectFileList_0000", "*.secret"}});
    // Empty has neither a protect path nor a file pattern, so its rule fails CheckBuiltRule.
    Write(root + "LeakGuard/docs/empty/Template.xml", "Template",
          {{"Name", "Empty"}, {"EditInfo::Description::Title", "空"}});
    Write(root + "SystemGuard/self/Category.xml", "Category",
          {{"Name", "Self"}, {"ViewRank", "1"}});
    Write(root + "SystemGuard/self/guard/Template.xml", "Template",
          {{"Name", "Guard"}, {"EditInfo::Plugin::PluginFile", "Guard.so"}});
    // Loaded only after every document is written.
    templates_.Load();
  }
  static void Write(const std::string& path, const std::string& node, const KeyList& keys) {
    ASSERT_TRUE(WriteTemplateDocument(path, node, keys));
  }
  // Creates a rule from `name`; "" or the error text.
  std::string Create(const std::string& name, TemplatePluginHost* plugin = nullptr) {
    // When ApplyTemplate or CheckBuiltRule throws, the editor leaves scope without EndEdit;
    // FailuresRollBackAndLeaveNoTrace expects no rule and no modification after that.
    try {
      CProtectRuleEditor editor(settings_);
      editor.BeginEdit();
      CProtectRule rule = editor.AddRule();
      TemplateApplication application{templates_, editor.GetRuleList(), plugin, Fixed};
      ApplyTemplate(application, name, rule, 1);
      // Checked before EndEdit, so an abnormal rule is never committed.
      CheckBuiltRule(rule);
      editor.EndEdit();
      return "";
    } catch (const CProtectRuleBuilderException& e) {
      return e.GetText();
    }
  }
  // Rules come back in list order, which the naming test compares.
  std::vector<std::string> RuleNames() {
    std::vector<std::string> names;
    CProtectRuleEditor editor(settings_);
    std::vector<CProtectRule> rules;
    editor.GetFilteredRuleList(rules, "", "");
    for (const CProtectRule& r : rules) names.push_back(GetRuleText(r, layout::kName));
    return names;
  }
  CProtectRule Rule(const std::string& name) {
    CProtectRuleEditor editor(settings_);
    return CProtectRule(editor.GetRuleList().GetItem(editor.FindRuleByName(name)));
  }

  testing::TempRuntimeDir scratch_;
  std::string program_;
  // Declared after scratch_, whose path its initialiser reads, so the order of these members
  // matters.
  CProtectRuleTemplateManager templates_{scratch_.path() + "program/"};
  CSettingManager settings_{nullptr, scratch_.path() + "data/"};
};

TEST_F(TemplateApplicationTest, MultiItemNamesCountUpAndTakeAFreedSuffixAgain) {
  // Names count up from _00: each free lowest suffix is the next one.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Create("Folder"), "");
  EXPECT_EQ(RuleNames(), (std::vector<std::string>{"Folder_00", "Folder_01", "Folder_02"}));
  {
    CProtectRuleEditor editor(settings_);
    editor.GetRuleList().RemoveItem(editor.FindRuleByName("Folder_01"));
  }
  // With Folder_00 and Folder_02 in use, suffix 01 is the lowest free one; the new rule is added
  // at the end of the list.
  EXPECT_EQ(Create("Folder"), "");
  EXPECT_EQ(RuleNames(), (std::vector<std::string>{"Folder_00", "Folder_02", "Folder_01"}));
  EXPECT_EQ(FormatMultiItemName("F", 7), "F_07");
  EXPECT_EQ(FormatMultiItemName("F", 100), "F_100");
}

TEST_F(TemplateApplicationTest, AOnceOnlyTemplateIsRefusedByTemplateNameOrByName) {
  EXPECT_EQ(Create("MyDocs"), "");
  // Renaming leaves the rule's TemplateName as MyDocs, so the template stays registered.
  SetRuleText(Rule("MyDocs"), layout::kName, "Renamed");
  EXPECT_EQ(Create("MyDocs"), kTextAlreadyRegistered);
  EXPECT_EQ(RuleNames(), std::vector<std::string>{"Renamed"});
  {
    CProtectRuleEditor editor(settings_);
    // This rule has no TemplateName; Raw is refused only through the match on the name.
    SetRuleText(editor.AddRule(), layout::kName, "Raw");  // a hand-made rule of that name
  }
  EXPECT_EQ(Create("Raw"), kTextAlreadyRegistered);
  // The refused creation added nothing.
  EXPECT_EQ(RuleNames(), (std::vector<std::string>{"Renamed", "Raw"}));
}

TEST_F(TemplateApplicationTest, ExpansionFollowsTheTemplatesSwitches) {
  ASSERT_EQ(Create("MyDocs"), "");
  ASSERT_EQ(Create("Raw"), "");
  struct Case {
    const char* rule;
    layout::RuleListKey list;
    const char* first;
  } cases[] = {
      {"MyDocs", layout::kProtectPathList, "/home/u/Documents"},
      {"MyDocs", layout::kAcceptProgramList, "/home/u/bin/tool"},
      {"MyDocs", layout::kExclusionPathList, "/home/u/Documents/tmp"},
      {"Raw", layout::kProtectPathList, "%HOME%/Raw"},
      {"Raw", layout::kAcceptProgramList, "/home/u/bin/raw"},
      {"Raw", layout::kExclusionPathList, "%HOME%/Raw/tmp"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetRuleListItems(Rule(c.rule), c.list).at(0), c.first)
        << c.rule << " " << c.list.name;
  }
  // The unknown %NOPE% is kept as written.
  EXPECT_EQ(GetRuleListItems(Rule("MyDocs"), layout::kProtectPathList).at(1), "%NOPE%/x");
  // The copy carries the catalogue's keys.
  EXPECT_EQ(GetRuleText(Rule("MyDocs"), layout::kTemplateName), "MyDocs");
  // Docs is the Name of the template's Category.xml.
  EXPECT_EQ(GetRuleText(Rule("MyDocs"), layout::kCategory), "Docs");
}

// One case each for the final check, a missing template and a template naming a plug-in with no
// host.
TEST_F(TemplateApplicationTest, FailuresRollBackAndLeaveNoTrace) {
  struct Case {
    const char* template_name;
    const char* error;
  } cases[] = {
      {"Empty", kTextAbnormalRule.data()},
      {"NoSuchTemplate", kTextInternalError.data()},
      {"Guard", kTextPluginLoadError.data()},  // no plug-in host on this machine
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Create(c.template_name), c.error) << c.template_name;
    EXPECT_TRUE(RuleNames().empty()) << c.template_name;
    EXPECT_FALSE(settings_.IsModified()) << c.template_name;
    // Each failure unwinds the transaction fully.
    EXPECT_EQ(settings_.GetTransactionDepth(), 0);
  }
  std::string thrown;
  try {
    // CreateRuleFromTemplate rolls back and lets the same exception through.
    CreateRuleFromTemplate(settings_, templates_, "Empty", nullptr, true);
  } catch (const CProtectRuleBuilderException& e) {
    thrown = e.GetText();
    // The cancelled flag defaults to false, and no failure here sets it.
    EXPECT_FALSE(e.IsCancelledByUser());
  }
  EXPECT_EQ(thrown, kTextAbnormalRule);
  EXPECT_TRUE(RuleNames().empty());
}

TEST_F(TemplateApplicationTest, ThePluginIsLoadedAndCalledAndItsFailuresCarryItsText) {
  FakePluginHost plugin;
  // For a new rule there is no PreClear: only Load, then Init with new_rule 1.
  EXPECT_EQ(Create("Guard", &plugin), "");
  EXPECT_EQ(plugin.calls,
            (std::vector<std::string>{"Load SystemGuard/self/guard/Guard.so", "Init 1 Guard"}));
  EXPECT_EQ(GetRuleListItems(Rule("Guard"), layout::kProtectPathList),
            std::vector<std::string>{"/from/plugin"});

  // Initialising the rule again keeps its name and shows the plug-in the old rule first.
  CProtectRule rule = Rule("Guard");
  // The new name shows that re-initialising keeps the rule's own name.
  SetRuleText(rule, layout::kName, "Mine");
  plugin.calls.clear();
  {
    CProtectRuleEditor editor(settings_);
    TemplateApplication application{templates_, editor.GetRuleList(), &plugin, Fixed};
    // new_rule 0: PreClear sees "Mine" and its path before the clear, and Init sees "Guard" copied
    // from the template.
    ApplyTemplate(application, "Guard", rule, 0);
  }
  EXPECT_EQ(plugin.calls, (std::vector<std::string>{"Load SystemGuard/self/guard/Guard.so",
                                                    "PreClear Mine /from/plugin", "Init 0 Guard"}));
  EXPECT_EQ(GetRuleText(rule, layout::kName), "Mine");

  FakePluginHost failing;
  failing.init_result = 3;
  // Emptying the rule list lets the once-only Guard be created again.
  settings_.GetSetting().DeleteChild("ProtectRule");
  // 3 is neither 0 nor absent, so the host's GetLastErrorText becomes the error.
  EXPECT_EQ(Create("Guard", &failing), "プラグインの失敗");
  failing.init_result = kPluginEntryAbsent;  // no InitRule: goes on, and the rule is empty
  EXPECT_EQ(Create("Guard", &failing), kTextAbnormalRule);
  failing.load_result = -1;
  // A failed Load shows the standard load text, not the host's own text.
  EXPECT_EQ(Create("Guard", &failing), kTextPluginLoadError);
  // None of the three failed creations left a rule.
  EXPECT_TRUE(RuleNames().empty());
}

TEST_F(TemplateApplicationTest, CreatedRulesAreSortedInTemplateOrder) {
  // The return value is the chosen name, so only the many-times Folder gets a suffix.
  for (const char* name : {"Raw", "Folder", "MyDocs"}) {
    EXPECT_EQ(CreateRuleFromTemplate(settings_, templates_, name, nullptr, true),
              std::string(name) + (std::string(name) == "Folder" ? "_00" : ""));
  }
  FakePluginHost plugin;
  // Guard lies in Self, which ranks first.
  CreateRuleFromTemplate(settings_, templates_, "Guard", &plugin, true);
  // Self (category rank 1) before Docs (2); inside Docs by ViewRank 1, 3, then 5.
  EXPECT_EQ(RuleNames(), (std::vector<std::string>{"Guard", "Folder_00", "MyDocs", "Raw"}));
  // The creations were committed, and the settings are now marked as modified.
  EXPECT_TRUE(settings_.IsModified());
}

}  // namespace
}  // namespace tolvan

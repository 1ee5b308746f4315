/*
 * Pins the stored rule layout and the behaviour of the readers and writers. Three tables give, for
 * every text, integer and list key of setting_layout.h, the path stored files use and the default
 * a missing key reads as; the layout tests check that the tables are complete and that each key
 * reads both its default and its stored value. Later tests cover caller defaults, non-numeric
 * values, exact comparison of type texts, the half paths, duplicate list elements, a round trip
 * through the document text and a rule copy in another workspace.
 */
#include "common/protect_rule.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/workspace.h"
#include "common/workspace_list_access.h"

namespace tolvan {
namespace {

using ::testing::ElementsAre;

// A fresh setting document with one (empty) rule item.
struct RuleFixture {
  // Members are built in declaration order: the list needs the document and the rule needs the
  // list's new item, so this order must stay.
  CWorkspace document;
  CWorkspaceListAccess rules{document.GetAccess("Setting"), "ProtectRule"};
  // AddItem on the empty list gives the first item, ProtectRule_0000.
  CProtectRule rule{rules.AddItem()};
};

// The rule layout as the stored files have it: full path below the rule item, and the
// default a reader applies to a missing key.
struct TextRow {
  const layout::RuleTextKey& key;
  const char* stored_path;
  const char* default_value;
};

// Paths are written out in full rather than taken from the keys, so a changed key path in the
// layout fails here.
const TextRow kTextRows[] = {
    {layout::kName, "Name", ""},
    {layout::kRuleType, "EditInfo::RuleType", "LeakGuard"},
    {layout::kCategory, "EditInfo::Category", ""},
    {layout::kTitle, "EditInfo::Description::Title", ""},
    {layout::kInfo, "EditInfo::Description::Info", ""},
    {layout::kTemplateName, "EditInfo::Description::TemplateName", ""},
    {layout::kIconPath, "EditInfo::Description::IconPath", ""},
    {layout::kPluginFile, "EditInfo::Plugin::PluginFile", ""},
    {layout::kPluginFileSign, "EditInfo::Plugin::PluginFileSign", ""},
    {layout::kPluginPath, "EditInfo::Plugin::PluginPath", ""},
    {layout::kEventType, "ProtectInfo::EventType", "FileAccess"},
    {layout::kExistenceCheck, "ProtectInfo::ProtectOption::ExistenceCheck", "NoCheck"},
};

struct IntRow {
  const layout::RuleIntKey& key;
  const char* stored_path;
  int32_t default_value;
};

const IntRow kIntRows[] = {
    {layout::kViewRank, "EditInfo::EditOption::ViewRank", 5},
    {layout::kCategoryViewRank, "EditInfo::EditOption::CategoryViewRank", 5},
    {layout::kMultiItem, "EditInfo::EditOption::MultiItem", 0},
    {layout::kExpandProtectPathList, "EditInfo::EditOption::ExpandProtectPathList", 1},
    {layout::kExpandAcceptProgramList, "EditInfo::EditOption::ExpandAcceptProgramList", 1},
    {layout::kExpandExclusionList, "EditInfo::EditOption::ExpandExclusionList", 1},
    {layout::kAutoAcceptProgramSetupByProtectPath,
     "EditInfo::EditOption::AutoAcceptProgramSetupByProtectPath", 0},
    {layout::kAutoAcceptProgramSetupByProtectExtension,
     "EditInfo::EditOption::AutoAcceptProgramSetupByProtectExtension", 0},
    {layout::kReadAccess, "ProtectInfo::AccessType::ReadAccess", 1},
    {layout::kWriteAccess, "ProtectInfo::AccessType::WriteAccess", 0},
    {layout::kExecuteAccess, "ProtectInfo::AccessType::ExecuteAccess", 0},
    {layout::kBootTimeProtect, "ProtectInfo::ProtectOption::BootTimeProtect", 0},
    {layout::kUnloadProtect, "ProtectInfo::ProtectOption::UnloadProtect", 0},
    {layout::kRuntimeRuleUpdate, "ProtectInfo::ProtectOption::RuntimeRuleUpdate", 1},
    {layout::kAcceptIfNoUI, "ProtectInfo::ProgramOption::AcceptIfNoUI", 1},
    {layout::kAcceptExclusionProgram, "ProtectInfo::ProgramOption::AcceptExclusionProgram", 1},
    {layout::kAcceptService, "ProtectInfo::ProgramOption::AcceptService", 1},
    {layout::kAcceptExplorer, "ProtectInfo::ProgramOption::AcceptExplorer", 1},
    {layout::kAcceptDirectory, "ProtectInfo::FileOption::AcceptDirectory", 1},
    {layout::kAcceptDesktopFile, "ProtectInfo::FileOption::AcceptDesktopFile", 1},
    {layout::kAcceptManifestFile, "ProtectInfo::FileOption::AcceptManifestFile", 1},
    {layout::kAcceptShortcutFile, "ProtectInfo::FileOption::AcceptShortcutFile", 1},
    {layout::kSwapWritingProgramPathToCallerProcessPath,
     "ProtectInfo::RegistryOption::SwapWritingProgramPathToCallerProcessPath", 0},
};

struct ListRow {
  const layout::RuleListKey& key;
  const char* first_element_path;
};

const ListRow kListRows[] = {
    {layout::kProtectPathList, "ProtectInfo::ProtectPathList::ProtectPathList_0000"},
    {layout::kProtectFileList, "ProtectInfo::ProtectFileList::ProtectFileList_0000"},
    {layout::kExclusionPathList, "ProtectInfo::ExclusionPathList::ExclusionPathList_0000"},
    {layout::kExclusionFileList, "ProtectInfo::ExclusionFileList::ExclusionFileList_0000"},
    {layout::kAcceptProgramList, "ProtectInfo::AcceptProgramList::AcceptProgramList_0000"},
};

// A key added to the layout without a row here makes the counts differ.
TEST(ProtectRuleLayout, EveryKeyIsInTheTables) {
  EXPECT_EQ(std::size(layout::kRuleTextKeys), std::size(kTextRows));
  EXPECT_EQ(std::size(layout::kRuleIntKeys), std::size(kIntRows));
  EXPECT_EQ(std::size(layout::kRuleLists), std::size(kListRows));
}

TEST(ProtectRuleLayout, MissingKeysReadAsTheirDefaults) {
  for (const TextRow& row : kTextRows) {
    // A fresh fixture per row: reads create missing nodes, and no row may see another row's nodes
    // or values.
    RuleFixture f;
    EXPECT_EQ(GetRuleText(f.rule, row.key), row.default_value) << row.stored_path;
  }
  for (const IntRow& row : kIntRows) {
    RuleFixture f;
    EXPECT_EQ(GetRuleInt(f.rule, row.key), row.default_value) << row.stored_path;
  }
  for (const ListRow& row : kListRows) {
    RuleFixture f;
    EXPECT_TRUE(GetRuleListItems(f.rule, row.key).empty()) << row.first_element_path;
  }
}

TEST(ProtectRuleLayout, KeysAreReadFromTheirStoredPaths) {
  for (const TextRow& row : kTextRows) {
    RuleFixture f;
    // Writing through the plain accessor at the stored path and reading through the key proves
    // that the two agree.
    f.rule.SetString(row.stored_path, "stored");
    EXPECT_EQ(GetRuleText(f.rule, row.key), "stored") << row.stored_path;
  }
  for (const IntRow& row : kIntRows) {
    RuleFixture f;
    // Integers are stored as text; "77" parses to 77.
    f.rule.SetString(row.stored_path, "77");
    EXPECT_EQ(GetRuleInt(f.rule, row.key), 77) << row.stored_path;
  }
  for (const ListRow& row : kListRows) {
    RuleFixture f;
    GetRuleList(f.rule, row.key).Add("element");
    // The first element of a list is stored as <ListName>_0000 below the list's node in its half.
    EXPECT_EQ(f.rule.GetString(row.first_element_path), "element") << row.first_element_path;
  }
}

TEST(ProtectRule, TheCallersDefaultWinsOverTheTablesForAMissingKeyOnly) {
  RuleFixture f;
  // 9 differs from the table default 1, so only the caller's default can produce it.
  EXPECT_EQ(GetRuleInt(f.rule, layout::kReadAccess, 9), 9);
  EXPECT_EQ(GetRuleText(f.rule, layout::kRuleType, "SystemGuard"), "SystemGuard");
  SetRuleInt(f.rule, layout::kReadAccess, 0);
  // Once a value is stored, even 0 wins over the caller's 9.
  EXPECT_EQ(GetRuleInt(f.rule, layout::kReadAccess, 9), 0);
}

TEST(ProtectRule, ARuleWithoutProtectInfoIsAnAskingFileRuleThatProtectsNothing) {
  RuleFixture f;
  // Only Name is set; everything else reads as its default.
  f.rule.SetString("Name", "Bare");
  EXPECT_FALSE(IsRegistryRule(f.rule));
  EXPECT_NE(GetRuleInt(f.rule, layout::kReadAccess), 0);
  EXPECT_TRUE(GetRuleListItems(f.rule, layout::kProtectPathList).empty());
  EXPECT_EQ(GetRuleInt(f.rule, layout::kBootTimeProtect), 0);     // allows at boot time
  EXPECT_NE(GetRuleInt(f.rule, layout::kRuntimeRuleUpdate), 0);   // asks the user
  EXPECT_NE(GetRuleInt(f.rule, layout::kAcceptIfNoUI), 0);        // allows without a UI
}

TEST(ProtectRule, AValueThatIsNotANumberReadsZero) {
  RuleFixture f;
  f.rule.SetString("ProtectInfo::ProgramOption::AcceptService", "yes");
  // A non-numeric text reads 0, which turns off an option that defaults to 1.
  EXPECT_EQ(GetRuleInt(f.rule, layout::kAcceptService), 0);
}

struct ChoiceCase {
  const char* stored;  // nullptr: key absent
  bool registry;
  ExistenceCheck check;
};

TEST(ProtectRule, ValueTextsAreComparedExactlyAndUnknownTextsFallBack) {
  // Lower-case spellings fall back like unknown text, and the absent row gives the defaults: a
  // file rule with no check.
  const ChoiceCase cases[] = {
      {nullptr, false, ExistenceCheck::kNoCheck},
      {"RegistryAccess", true, ExistenceCheck::kNoCheck},
      {"registryaccess", false, ExistenceCheck::kNoCheck},
      {"AcceptIfExist", false, ExistenceCheck::kAcceptIfExist},
      {"AcceptIfNotExist", false, ExistenceCheck::kAcceptIfNotExist},
      {"acceptifexist", false, ExistenceCheck::kNoCheck},
      {"Sometimes", false, ExistenceCheck::kNoCheck},
  };
  for (const ChoiceCase& c : cases) {
    RuleFixture f;
    if (c.stored != nullptr) {
      // The same text goes into both keys; each reader recognises only its own values.
      SetRuleText(f.rule, layout::kEventType, c.stored);
      SetRuleText(f.rule, layout::kExistenceCheck, c.stored);
    }
    EXPECT_EQ(IsRegistryRule(f.rule), c.registry) << (c.stored ? c.stored : "(absent)");
    EXPECT_EQ(GetExistenceCheck(f.rule), c.check) << (c.stored ? c.stored : "(absent)");
  }
}

TEST(ProtectRule, HalvesAreTheItemsChildren) {
  RuleFixture f;
  // Accessor paths end in "::"; the halves are direct children of the item.
  EXPECT_EQ(f.rule.GetPath(), "Setting::ProtectRule::ProtectRule_0000::");
  EXPECT_EQ(f.rule.GetEditInfo().GetPath(), "Setting::ProtectRule::ProtectRule_0000::EditInfo::");
  EXPECT_EQ(f.rule.GetProtectInfo().GetPath(),
            "Setting::ProtectRule::ProtectRule_0000::ProtectInfo::");
  // Reading through the CProtectRuleProtectInfo interface reaches the same node as the call on the
  // concrete rule.
  const CProtectRuleProtectInfo& protect_info = f.rule;
  EXPECT_EQ(protect_info.GetProtectInfo().GetPath(), f.rule.GetProtectInfo().GetPath());
}

TEST(ProtectRule, AcceptingAProgramTwiceInAnotherCaseKeepsOneElement) {
  RuleFixture f;
  CWorkspaceStringList accepted = GetRuleList(f.rule, layout::kAcceptProgramList);
  // The second spelling differs only in case, and the list keeps only the first.
  accepted.Add("/usr/bin/Writer", 1, 1);
  accepted.Add("/usr/bin/writer", 1, 1);
  EXPECT_THAT(GetRuleListItems(f.rule, layout::kAcceptProgramList),
              ElementsAre("/usr/bin/Writer"));
}

// Fills every key and list of a rule with a value that differs from its default.
void FillRule(const CProtectRule& rule) {
  // Each text embeds its own key path, so reading the wrong key gives a wrong text; "<&>" and the
  // non-ASCII part check that such characters survive saving and loading.
  for (const layout::RuleTextKey& key : layout::kRuleTextKeys) {
    SetRuleText(rule, key, std::string("v-") + std::string(key.path) + " <&> 日本語");
  }
  int32_t n = 100;
  // Distinct increasing numbers from 100, none equal to a default, so two swapped integer keys
  // would be caught.
  for (const layout::RuleIntKey& key : layout::kRuleIntKeys) SetRuleInt(rule, key, n++);
  for (const layout::RuleListKey& key : layout::kRuleLists) {
    GetRuleList(rule, key).Add(std::string("/first/") + std::string(key.name));
    GetRuleList(rule, key).Add(std::string("/second/") + std::string(key.name));
  }
  // A key outside the layout, to show that copies and round trips keep what no reader knows.
  rule.GetProtectInfo().SetString("FutureOption::Unknown", "kept");
}

void ExpectFilled(const CProtectRule& rule) {
  for (const layout::RuleTextKey& key : layout::kRuleTextKeys) {
    EXPECT_EQ(GetRuleText(rule, key), std::string("v-") + std::string(key.path) + " <&> 日本語");
  }
  // Restarts at 100 and walks kRuleIntKeys in the same order FillRule used.
  int32_t n = 100;
  for (const layout::RuleIntKey& key : layout::kRuleIntKeys) {
    EXPECT_EQ(GetRuleInt(rule, key), n++) << key.path;
  }
  for (const layout::RuleListKey& key : layout::kRuleLists) {
    EXPECT_THAT(GetRuleListItems(rule, key),
                ElementsAre(std::string("/first/") + std::string(key.name),
                            std::string("/second/") + std::string(key.name)));
  }
  EXPECT_EQ(rule.GetProtectInfo().GetString("FutureOption::Unknown"), "kept");
}

TEST(ProtectRule, RoundTripsThroughTheDocumentText) {
  RuleFixture f;
  FillRule(f.rule);
  // Text of the whole document; being non-empty shows the rule was written.
  std::string text = f.document.SaveText();
  ASSERT_FALSE(text.empty());

  CWorkspace loaded;
  // LoadText returns 0 on success; GetLastError explains a failure.
  ASSERT_EQ(loaded.LoadText(text), 0) << loaded.GetLastError();
  CWorkspaceListAccess rules(loaded.GetAccess("Setting"), "ProtectRule");
  ASSERT_EQ(rules.GetChildCount(), 1);
  ExpectFilled(CProtectRule(rules.GetItem(0)));
  // Saving the loaded document reproduces the text exactly, so loading neither dropped nor
  // reordered anything.
  EXPECT_EQ(loaded.SaveText(), text);
}

TEST(ProtectRule, ARuleCopyOutlivesAReloadOfTheRules) {
  RuleFixture f;
  FillRule(f.rule);
  CWorkspace scratch;
  CProtectRule copy(scratch.GetAccess("RuleCopy"));
  // The rule's keys are copied into the scratch workspace under RuleCopy.
  copy.CopyFrom(f.rule);
  // Loading the text of a fresh, empty workspace clears the original document.
  ASSERT_EQ(f.document.LoadText(CWorkspace().SaveText()), 0);
  ExpectFilled(copy);
  // The original accessor still names its old path, which is now missing and reads the default
  // empty name.
  EXPECT_EQ(GetRuleText(f.rule, layout::kName), "");
}

}  // namespace
}  // namespace tolvan

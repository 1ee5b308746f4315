// The rule page as the administrator uses it (offscreen): the list's lines, the category
// combo box, "追加" through the template picker, "設定" with commit and cancel, the
// re-initialisation, "削除" of selected rules, the identity of rules with equal or empty
// names, and settings the page must survive.
#include "editor/pages/protect_rule_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "editor/pages/rule_edit_dialog.h"
#include "editor/pages/rule_edit_pages.h"
#include "editor/pages/rule_list_model.h"
#include "editor/pages/rule_page_fixture_testing.h"
#include "editor/pages/rule_template_runner.h"
#include "editor/pages/shown_text.h"
#include "editor/pages/template_picker_dialog.h"
#include "editor/templates/template_application.h"
#include "platform/scratch_folder_testing.h"
#include "tray/testing/offscreen_app.h"

#include <QCheckBox>
#include <optional>

namespace tolvan::pages {
namespace {

using testing::AddRuleTo;
using testing::RuleFacts;

// The template runner failing as a test tells it: a re-initialisation first changes the
// rule, as a builder that fails half-way would, and then throws.
class FailingRunner : public RuleTemplateRunner {
 public:
  // Adding a rule through this runner always fails with the set failure.
  std::string CreateRule(std::string_view, QWidget*) override { throw failure; }
  void ReinitialiseRule(const CProtectRule& rule, const CWorkspaceListAccess&,
                        QWidget*) override {
    // Changes the rule before throwing, so the tests can check that the edit transaction rolls the
    // half-built state back.
    SetRuleText(rule, layout::kTitle, "half-built");
    GetRuleList(rule, layout::kAcceptProgramList).Add("/half/built");
    throw failure;
  }
  // Holds an empty text until a test replaces it with its own failure.
  CProtectRuleBuilderException failure{""};
};

class RulePageTest : public ::testing::Test {
 protected:
  // Every test writes the template tree into the scratch program folder and loads the catalogue
  // before it makes a page.
  void SetUp() override {
    tolvan::testing::OffscreenApp();
    testing::WriteTemplateTree(program_);
    templates_.Load();
  }

  std::unique_ptr<CProtectRulePage> MakePage(RuleGuard guard = RuleGuard::kLeakGuard) {
    // All services are the fixture's; dialogs go to on_dialog_, which a test may replace before
    // the command that opens one.
    RulePageServices services{&templates_, &runner_, &messages_,
                              [this](QDialog& dialog) { return on_dialog_(dialog); }};
    auto page = std::make_unique<CProtectRulePage>(settings_, guard, services);
    page->resize(800, 500);
    // Counts settingsChanged, which the tests compare with the number of commands that changed the
    // document.
    QObject::connect(page.get(), &CProtectRulePage::settingsChanged, [this] { ++changes_; });
    return page;
  }

  // Reads one role of every model row, in row order, as UTF-8 strings.
  std::vector<std::string> Column(const CProtectRulePage& page, int role) {
    std::vector<std::string> shown;
    for (int i = 0; i < page.model()->rowCount(); ++i) {
      shown.push_back(page.model()->index(i).data(role).toString().toStdString());
    }
    return shown;
  }

  // The combo box texts in their order, the all-categories entry first.
  std::vector<std::string> ComboTexts(const CProtectRulePage& page) {
    std::vector<std::string> shown;
    for (int i = 0; i < page.categories()->count(); ++i) {
      shown.push_back(page.categories()->itemText(i).toStdString());
    }
    return shown;
  }

  // Replaces the selection with exactly the given rows.
  void Select(CProtectRulePage& page, const std::vector<int>& rows) {
    page.list()->clearSelection();
    for (int row : rows) {
      page.list()->selectionModel()->select(page.model()->index(row),
                                            QItemSelectionModel::Select);
    }
  }

  // The names of all rules in the document, of either type, read directly rather than through the
  // page.
  std::vector<std::string> RuleNames() {
    std::vector<std::string> names;
    CWorkspaceListAccess rules = CProtectRuleEditor(settings_).GetRuleList();
    for (int i = 0; i < rules.GetChildCount(); ++i) {
      names.push_back(GetRuleText(CProtectRule(rules.GetItem(i)), layout::kName));
    }
    return names;
  }

  // The document's rule at that index, of whatever type, which is not necessarily the page's row
  // of the same number.
  CProtectRule Rule(int index) {
    return CProtectRule(CProtectRuleEditor(settings_).GetRuleList().GetItem(index));
  }

  test_support::ScratchFolder scratch_{"rule_page_test"};
  std::string program_ = scratch_.Path() + "/program/";
  CProtectRuleTemplateManager templates_{program_};
  CSettingManager settings_{nullptr, scratch_.Path() + "/"};
  DirectTemplateRunner runner_{settings_, templates_, nullptr};
  testing::FakeMessages messages_;
  // By default a dialog is rejected without being shown.
  std::function<int(QDialog&)> on_dialog_ = [](QDialog&) { return QDialog::Rejected; };
  int changes_ = 0;
};

TEST_F(RulePageTest, ListLinesFormatEachRule) {
  // The first rule has a two-line info with CRLF, two paths and two file patterns; the third
  // points its icon outside the template folder.
  AddRuleTo(settings_, {.name = "w", .category = "Office", .title = "ワープロ",
                        .info = "一行目\r\n二行目", .protect_paths = {"/home/u/文書", "/b"},
                        .protect_files = {"*.odt", "*.doc"}, .icon_path = "LeakGuard/office/word/icon.svg"});
  AddRuleTo(settings_, {.name = "e", .title = "空"});
  AddRuleTo(settings_, {.name = "r", .title = "レジストリ", .event_type = "RegistryAccess",
                        .icon_path = "../../../etc/passwd"});
  AddRuleTo(settings_, {.name = "s", .rule_type = "SystemGuard", .title = "別ページ"});
  auto page = MakePage();
  // The SystemGuard rule is left out of this LeakGuard page.
  EXPECT_EQ(Column(*page, RuleListModel::kTitleRole),
            (std::vector<std::string>{"ワープロ", "空", "レジストリ"}));
  // The CRLF in the info becomes a single space.
  EXPECT_EQ(Column(*page, RuleListModel::kDescriptionRole),
            (std::vector<std::string>{"一行目 二行目", "", ""}));
  // Only the first protected path is shown, followed by the file patterns in parentheses; with no
  // paths or patterns the summary shows * and *.*, and the RegistryAccess rule shows no pattern
  // part.
  EXPECT_EQ(Column(*page, RuleListModel::kSummaryRole),
            (std::vector<std::string>{"保護対象: /home/u/文書 (*.odt *.doc)",
                                      "保護対象: * (*.*)", "保護対象: *"}));
  // Every row has an icon: the template's, or the default for a missing or outside one.
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(page->model()->index(i).data(Qt::DecorationRole).value<QIcon>().isNull());
  }
  page->show();
  tolvan::testing::ProcessEventsFor(50);
  // Drawing the rows with the delegate must yield an image.
  EXPECT_FALSE(page->list()->grab().isNull());
  // The other page lists only the rule of its own type.
  auto system = MakePage(RuleGuard::kSystemGuard);
  EXPECT_EQ(Column(*system, RuleListModel::kTitleRole), std::vector<std::string>{"別ページ"});
}

TEST_F(RulePageTest, CategoryComboBoxListsUsedCategoriesAndFilters) {
  AddRuleTo(settings_, {.name = "m", .category = "Mail", .title = "M"});
  AddRuleTo(settings_, {.name = "o1", .category = "Office", .title = "O1"});
  AddRuleTo(settings_, {.name = "u", .category = "NotInCatalogue", .title = "U"});
  AddRuleTo(settings_, {.name = "o2", .category = "Office", .title = "O2"});
  AddRuleTo(settings_, {.name = "s", .rule_type = "SystemGuard", .category = "Unused"});
  auto page = MakePage();
  // Only categories used by this type's rules get an entry, after the all-categories entry and in
  // catalogue order, not in the order the rules were added; NotInCatalogue gets none.
  EXPECT_EQ(ComboTexts(*page), (std::vector<std::string>{"全てのカテゴリー", "文書", "メール"}));
  EXPECT_EQ(page->categories()->currentIndex(), 0);
  // Index 0 lists all four LeakGuard rules, the uncatalogued one included.
  EXPECT_EQ(page->model()->rowCount(), 4);
  page->categories()->setCurrentIndex(1);
  EXPECT_EQ(Column(*page, RuleListModel::kTitleRole), (std::vector<std::string>{"O1", "O2"}));
  page->categories()->setCurrentIndex(2);
  EXPECT_EQ(Column(*page, RuleListModel::kTitleRole), std::vector<std::string>{"M"});
  page->categories()->setCurrentIndex(0);
  EXPECT_EQ(page->model()->rowCount(), 4);
  auto system = MakePage(RuleGuard::kSystemGuard);
  // The SystemGuard page lists only the category its own rule uses, with its catalogue title.
  EXPECT_EQ(ComboTexts(*system), (std::vector<std::string>{"全てのカテゴリー", "未使用"}));
  EXPECT_EQ(system->model()->rowCount(), 1);
}

TEST_F(RulePageTest, AddThroughTheTemplatePicker) {
  auto page = MakePage();
  int picked = 0;
  // The picker is driven from inside the dialog hook: a beep with no selection, a first add, a
  // refused second add of the same once-only template, and an add from the second category.
  on_dialog_ = [&](QDialog& dialog) -> int {
    auto& picker = dynamic_cast<CNewFileTypeSelectDlg&>(dialog);
    EXPECT_EQ(picker.windowTitle().toStdString(), "保護ルールの作成");
    // Only the LeakGuard categories, in catalogue order; the first is selected.
    EXPECT_EQ(picker.categories()->topLevelItemCount(), 3);
    EXPECT_EQ(picker.categories()->topLevelItem(0)->text(0).toStdString(), "文書");
    EXPECT_EQ(picker.templates()->headerItem()->text(0).toStdString(), "保護ルール名");
    EXPECT_EQ(picker.templates()->headerItem()->text(1).toStdString(), "説明");
    EXPECT_EQ(picker.templates()->topLevelItemCount(), 2);
    picker.OnAdd();  // nothing selected: a beep
    EXPECT_EQ(messages_.beeps, 1);
    QTreeWidgetItem* word = picker.templates()->topLevelItem(0);
    EXPECT_EQ(word->text(0).toStdString(), "[文書] ワープロ文書");
    picker.templates()->setCurrentItem(word);
    picker.OnAdd();
    picker.OnAdd();  // a once-only template: refused with the builder's text
    // Switches to the second category and picks its first template.
    picker.categories()->setCurrentItem(picker.categories()->topLevelItem(1));
    picker.templates()->setCurrentItem(picker.templates()->topLevelItem(0));
    picker.OnAdd();
    ++picked;
    // Rejected still keeps the rules added while the picker was open.
    return QDialog::Rejected;
  };
  page->OnAdd();
  ASSERT_EQ(picked, 1);
  EXPECT_EQ(messages_.shown,
            (std::vector<std::string>{
                "info|ルールの追加|新しいルールを追加しました。",
                "warn|エラー|この保護ルールは、すでに登録されています。\r\nこの保護ルールは多重登録できません。",
                "info|ルールの追加|新しいルールを追加しました。"}));
  // Two rules were added, in the order of the successful adds.
  EXPECT_EQ(RuleNames(), (std::vector<std::string>{"Word", "Thunderbird"}));
  // The combo box and the list were rebuilt.
  EXPECT_EQ(ComboTexts(*page), (std::vector<std::string>{"全てのカテゴリー", "文書", "メール"}));
  EXPECT_EQ(page->model()->rowCount(), 2);
  // One settingsChanged for the whole picker session, however many rules it added.
  EXPECT_EQ(changes_, 1);
  // No transaction is left open.
  EXPECT_EQ(settings_.GetTransactionDepth(), 0);
  EXPECT_TRUE(settings_.IsModified());
}

TEST_F(RulePageTest, AddWithoutTemplatesSaysSo) {
  test_support::ScratchFolder empty("rule_page_empty");
  // A catalogue loaded from an empty folder has no categories.
  CProtectRuleTemplateManager none(empty.Path() + "/");
  none.Load();
  // The dialog hook fails the test if the picker is ever run.
  RulePageServices services{&none, &runner_, &messages_,
                            [](QDialog&) -> int { ADD_FAILURE() << "no dialog expected"; return 0; }};
  CProtectRulePage page(settings_, RuleGuard::kSystemGuard, services);
  page.OnAdd();
  EXPECT_EQ(messages_.shown, std::vector<std::string>{
                                 "warn|エラー|テンプレートが見つかりません。\r\nTolvanを再インストールしてください"});
}

TEST_F(RulePageTest, CancelAfterAddingTwoAcceptProgramsLeavesTheRule) {
  AddRuleTo(settings_, {.name = "r", .title = "R", .accept_programs = {"/usr/bin/gedit"}});
  auto page = MakePage();
  CWorkspace before("");
  // Copies the rule into a separate workspace so that its saved text can be compared after the
  // cancel.
  before.GetAccess("Rule").CopyFrom(Rule(0));
  Select(*page, {0});
  on_dialog_ = [&](QDialog& dialog) -> int {
    auto& edit = dynamic_cast<CRuleEditDialog&>(dialog);
    EXPECT_EQ(edit.windowTitle().toStdString(), "保護ルールの編集");
    // The edit transaction is open while the dialog runs.
    EXPECT_EQ(settings_.GetTransactionDepth(), 1);
    edit.accept_page()->AddProgram("/usr/bin/vim");
    edit.accept_page()->AddProgram("/opt/tool/bin/tool");
    edit.accept_page()->AddProgram("/USR/BIN/GEDIT");  // already there (ignoring case)
    EXPECT_EQ(edit.accept_page()->programs()->topLevelItemCount(), 3);
    // Rows are shown by file name; vim, the first added, follows the original gedit in row 1.
    EXPECT_EQ(edit.accept_page()->programs()->topLevelItem(1)->text(0).toStdString(), "vim");
    edit.security_page()->deny_unlisted()->setChecked(true);
    // The added programs are already in the document while the dialog is open; only the cancel
    // removes them.
    EXPECT_EQ(GetRuleListItems(Rule(0), layout::kAcceptProgramList).size(), 3u);
    return int(QDialog::Rejected);
  };
  page->OnEdit();
  CWorkspace after("");
  after.GetAccess("Rule").CopyFrom(Rule(0));
  // After Rejected the rule saves to exactly the text it had before.
  EXPECT_EQ(after.SaveText(), before.SaveText());
  EXPECT_EQ(settings_.GetTransactionDepth(), 0);
  // The cancel also leaves the settings unmodified, and no change is signalled.
  EXPECT_FALSE(settings_.IsModified());
  EXPECT_EQ(changes_, 0);
}

TEST_F(RulePageTest, OkCommitsTheEditAndTheCheckBoxes) {
  AddRuleTo(settings_, {.name = "r", .title = "R"});
  auto page = MakePage();
  Select(*page, {0});
  on_dialog_ = [&](QDialog& dialog) -> int {
    auto& edit = dynamic_cast<CRuleEditDialog&>(dialog);
    // The help button is present but disabled.
    EXPECT_FALSE(edit.help_button()->isEnabled());
    EXPECT_EQ(edit.help_button()->text().toStdString(), "ヘルプ");
    std::vector<std::string> buttons;
    for (QAbstractButton* button : edit.findChild<QDialogButtonBox*>()->buttons()) {
      buttons.push_back(button->text().toStdString());
    }
    // Sorted because the button box orders its buttons by the platform's style.
    std::sort(buttons.begin(), buttons.end());
    EXPECT_EQ(buttons, (std::vector<std::string>{"OK", "キャンセル", "ヘルプ"}));
    // Four pages in the tree; the second is the accept page.
    EXPECT_EQ(edit.page_tree()->topLevelItemCount(), 4);
    EXPECT_EQ(edit.page_tree()->topLevelItem(1)->text(0).toStdString(), "許可プログラム");
    edit.accept_page()->AddProgram("/usr/bin/vim");
    edit.accept_page()->AddProgram("/usr/bin/nano");
    edit.accept_page()->RemoveSelected();  // nothing selected: a beep
    EXPECT_EQ(messages_.beeps, 1);
    edit.accept_page()->programs()->topLevelItem(0)->setSelected(true);
    // Row 0 is vim, the first added, which leaves only nano.
    edit.accept_page()->RemoveSelected();
    edit.exclusion_page()->explorer()->setChecked(false);
    EXPECT_EQ(edit.exclusion_page()->explorer()->text().toStdString(), "エクスプローラを除外");
    EXPECT_TRUE(edit.exclusion_page()->explorer()->font().bold());
    edit.security_page()->unload_protect()->setChecked(true);
    edit.accept();
    return edit.result();
  };
  page->OnEdit();
  EXPECT_EQ(GetRuleListItems(Rule(0), layout::kAcceptProgramList),
            std::vector<std::string>{"/usr/bin/nano"});
  // Unchecking Explorer stores 0; checking unload protection stores 1.
  EXPECT_EQ(GetRuleInt(Rule(0), layout::kAcceptExplorer), 0);
  EXPECT_EQ(GetRuleInt(Rule(0), layout::kUnloadProtect), 1);
  // The two settings the dialog did not touch read 1 and 0 after OK.
  EXPECT_EQ(GetRuleInt(Rule(0), layout::kRuntimeRuleUpdate), 1);
  EXPECT_EQ(GetRuleInt(Rule(0), layout::kAcceptIfNoUI), 0);
  EXPECT_TRUE(settings_.IsModified());
  EXPECT_EQ(settings_.GetTransactionDepth(), 0);
  EXPECT_EQ(changes_, 1);
}

TEST_F(RulePageTest, EditNeedsExactlyOneSelectedRule) {
  AddRuleTo(settings_, {.name = "a"});
  AddRuleTo(settings_, {.name = "b"});
  auto page = MakePage();
  int dialogs = 0;
  // Counts the dialogs that are opened; none may open.
  on_dialog_ = [&](QDialog&) { return ++dialogs, int(QDialog::Rejected); };
  // With no selection the page only beeps.
  page->OnEdit();
  Select(*page, {0, 1});
  // With two rows selected the page beeps again.
  page->OnEdit();
  EXPECT_EQ(messages_.beeps, 2);
  EXPECT_EQ(dialogs, 0);
}

TEST_F(RulePageTest, EqualAndEmptyNamesNeverActOnAnotherRule) {
  // Four rules: 一 and 二 share the name dup, while 三 and 四 have empty names.
  for (const char* title : {"一", "二", "三", "四"}) {
    AddRuleTo(settings_, {.name = std::string(title) == "一" || std::string(title) == "二" ? "dup" : "",
                          .title = title});
  }
  auto page = MakePage();
  // "設定" on the second "dup" edits that one, not the first of that name.
  Select(*page, {1});
  on_dialog_ = [&](QDialog& dialog) -> int {
    auto& edit = dynamic_cast<CRuleEditDialog&>(dialog);
    EXPECT_EQ(edit.basic_page()->texts().rule_name, "二");
    edit.accept_page()->AddProgram("/usr/bin/second");
    edit.accept();
    return edit.result();
  };
  page->OnEdit();
  // The first dup is untouched.
  EXPECT_TRUE(GetRuleListItems(Rule(0), layout::kAcceptProgramList).empty());
  EXPECT_EQ(GetRuleListItems(Rule(1), layout::kAcceptProgramList),
            std::vector<std::string>{"/usr/bin/second"});
  // "削除" of the second empty-named rule removes that one.
  Select(*page, {3});
  page->OnDelete();
  std::vector<std::string> titles;
  // 四, the second rule with an empty name, is gone; 三, with the same empty name, remains.
  for (int i = 0; i < 3; ++i) titles.push_back(GetRuleText(Rule(i), layout::kTitle));
  EXPECT_EQ(titles, (std::vector<std::string>{"一", "二", "三"}));
  // A rule that moved since the list was drawn is neither edited nor deleted.
  Select(*page, {2});
  // Removes the first rule behind the page's back, so the entry the list shows at row 2 no longer
  // matches the document.
  CProtectRuleEditor(settings_).GetRuleList().RemoveItem(0);
  page->OnEdit();
  EXPECT_EQ(messages_.beeps, 1);
  // Delete asks, finds nothing that still matches, and leaves both remaining rules.
  page->OnDelete();
  EXPECT_EQ(CProtectRuleEditor(settings_).GetRuleList().GetChildCount(), 2);
}

TEST_F(RulePageTest, DeletingThreeSelectedRulesRemovesExactlyThose) {
  const char* names[] = {"r0", "r1", "r2", "r3", "r4", "r5", "r6"};
  for (const char* name : names) {
    // r3 is SystemGuard, so the page's rows 0 to 5 are r0, r1, r2, r4, r5 and r6.
    AddRuleTo(settings_, {.name = name, .rule_type = std::string(name) == "r3" ? "SystemGuard" : "LeakGuard",
                          .title = name});
  }
  auto page = MakePage();
  ASSERT_EQ(page->model()->rowCount(), 6);  // r3 is on the other page
  // The first delete is answered with Cancel and removes nothing.
  messages_.answer = false;
  Select(*page, {5, 0, 3});  // r6, r0, r4, selected out of order
  page->OnDelete();
  EXPECT_EQ(RuleNames().size(), 7u);
  messages_.answer = true;
  page->OnDelete();
  EXPECT_EQ(messages_.shown.back(), "ask|確認|削除しますか？");
  // Rows 5, 0 and 3 map to document positions 6, 0 and 4; r3, on the other page, stays.
  EXPECT_EQ(RuleNames(), (std::vector<std::string>{"r1", "r2", "r3", "r5"}));
  // Three rows are left on this page: r1, r2 and r5.
  EXPECT_EQ(page->model()->rowCount(), 3);
  EXPECT_EQ(settings_.GetTransactionDepth(), 0);
  // Only the confirmed delete signalled a change.
  EXPECT_EQ(changes_, 1);
  page->list()->clearSelection();
  page->OnDelete();
  // Delete with no selection beeps without asking.
  EXPECT_EQ(messages_.beeps, 1);
}

TEST_F(RulePageTest, ReinitialiseWithAMissingTemplateLeavesTheRule) {
  // The rule names a template the catalogue lacks, so the re-initialisation must fail.
  AddRuleTo(settings_, {.name = "r", .title = "R", .protect_paths = {"/p"},
                        .template_name = "NoLongerThere"});
  auto page = MakePage();
  CWorkspace before("");
  before.GetAccess("Rule").CopyFrom(Rule(0));
  Select(*page, {0});
  bool was_open = false;
  on_dialog_ = [&](QDialog& dialog) -> int {
    auto& edit = dynamic_cast<CRuleEditDialog&>(dialog);
    edit.OnReinitialise();
    // The dialog stays open after the failed re-initialisation.
    was_open = !edit.Reinitialised();
    // The transaction is still open inside the dialog.
    EXPECT_EQ(settings_.GetTransactionDepth(), 1);
    return int(QDialog::Rejected);
  };
  page->OnEdit();
  EXPECT_TRUE(was_open);
  EXPECT_EQ(messages_.shown,
            (std::vector<std::string>{
                "ask|ルール初期化|ルールを初期化してもよろしいですか？\r\n現在の設定内容は失われます。",
                "warn|ルール初期化エラー|ルール登録処理中に、内部エラーが発生しました。"}));
  CWorkspace after("");
  after.GetAccess("Rule").CopyFrom(Rule(0));
  // After the reject the rule is unchanged.
  EXPECT_EQ(after.SaveText(), before.SaveText());
  EXPECT_EQ(settings_.GetTransactionDepth(), 0);
}

TEST_F(RulePageTest, ReinitialiseFromTheTemplateEndsTheDialogAsOk) {
  AddRuleTo(settings_, {.name = "Word", .category = "Office", .title = "古い",
                        .protect_paths = {"/old"}, .template_name = "Word"});
  auto page = MakePage();
  Select(*page, {0});
  // The first question is answered with Cancel.
  messages_.answer = false;
  on_dialog_ = [&](QDialog& dialog) -> int {
    auto& edit = dynamic_cast<CRuleEditDialog&>(dialog);
    edit.OnReinitialise();  // "Cancel" to the question: nothing happens
    EXPECT_FALSE(edit.Reinitialised());
    messages_.answer = true;
    edit.security_page()->deny_unlisted()->setChecked(true);  // dropped by the re-initialisation
    edit.OnReinitialise();
    EXPECT_TRUE(edit.Reinitialised());
    // The re-initialisation set the dialog's result, which is returned to the page as the dialog's
    // outcome.
    return edit.result();
  };
  page->OnEdit();
  EXPECT_EQ(messages_.shown.back(),
            "info|ルール初期化|ルールを初期化しました。\r\nOKをクリックすると、編集ダイアログを閉じます。");
  // The name stays; the title and protected paths now come from the Word template, and the old
  // /old path is gone.
  EXPECT_EQ(GetRuleText(Rule(0), layout::kName), "Word");
  EXPECT_EQ(GetRuleText(Rule(0), layout::kTitle), "[文書] ワープロ文書");
  EXPECT_EQ(GetRuleListItems(Rule(0), layout::kProtectPathList), std::vector<std::string>{"*"});
  EXPECT_EQ(GetRuleInt(Rule(0), layout::kRuntimeRuleUpdate), 1);
  EXPECT_TRUE(settings_.IsModified());
  EXPECT_EQ(settings_.GetTransactionDepth(), 0);
  // The list was refilled after the commit.
  EXPECT_EQ(page->model()->Entries().at(0).title, "[文書] ワープロ文書");
}

// Every builder error, a cancel ("中止" in the progress, or the plug-in's own dialog)
// included, is shown with its text; the settings stay as they were.
TEST_F(RulePageTest, BuilderErrorsAndCancelsAreShownAndUndone) {
  const struct {
    const char* text;
    bool cancelled;
  } failures[] = {{"中断しました。", true}, {"中断しました", true}, {"プラグインの内部エラー", false}};
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.text);
    // Each case gets its own scratch folder and settings, so the cases share no rules.
    test_support::ScratchFolder scratch("rule_page_failure");
    CSettingManager settings(nullptr, scratch.Path() + "/");
    FailingRunner failing;
    failing.failure = CProtectRuleBuilderException(failure.text, failure.cancelled);
    testing::FakeMessages messages;
    AddRuleTo(settings, {.name = "Word", .category = "Office", .title = "元",
                         .template_name = "Word"});
    std::function<int(QDialog&)> on_dialog;
    RulePageServices services{&templates_, &failing, &messages,
                              [&](QDialog& dialog) { return on_dialog(dialog); }};
    // Uses the fixture's catalogue with the failing runner.
    CProtectRulePage page(settings, RuleGuard::kLeakGuard, services);

    // "追加" in the template picker.
    on_dialog = [&](QDialog& dialog) -> int {
      auto& picker = dynamic_cast<CNewFileTypeSelectDlg&>(dialog);
      // Picks the first template of the first category; adding it makes CreateRule throw.
      picker.templates()->setCurrentItem(picker.templates()->topLevelItem(0));
      picker.OnAdd();
      // Nothing was counted as added.
      EXPECT_EQ(picker.AddedCount(), 0);
      return int(QDialog::Rejected);
    };
    page.OnAdd();
    // The failure's text is shown as it is, whether it was a cancel or not.
    EXPECT_EQ(messages.shown, std::vector<std::string>{std::string("warn|エラー|") + failure.text});

    // "ルールの初期化" in the edit dialog, which stays open; then OK.
    messages.shown.clear();
    // Selects the only row so that the edit command has exactly one rule.
    page.list()->selectionModel()->select(page.model()->index(0), QItemSelectionModel::Select);
    bool stayed_open = false;
    on_dialog = [&](QDialog& dialog) -> int {
      auto& edit = dynamic_cast<CRuleEditDialog&>(dialog);
      // ReinitialiseRule changes the rule and then throws.
      edit.OnReinitialise();
      // The dialog neither re-initialised the rule nor ended.
      stayed_open = !edit.Reinitialised() && edit.result() == 0;
      // OK keeps the rule; the half-built title and program must not be in it.
      edit.accept();
      return edit.result();
    };
    page.OnEdit();
    EXPECT_TRUE(stayed_open);
    EXPECT_EQ(messages.shown,
              (std::vector<std::string>{
                  "ask|ルール初期化|ルールを初期化してもよろしいですか？\r\n現在の設定内容は失われます。",
                  std::string("warn|ルール初期化エラー|") + failure.text}));
    // The half-built rule was rolled back; OK then kept the rule as it was.
    CWorkspaceListAccess rules = CProtectRuleEditor(settings).GetRuleList();
    ASSERT_EQ(rules.GetChildCount(), 1);
    EXPECT_EQ(GetRuleText(CProtectRule(rules.GetItem(0)), layout::kTitle), "元");
    EXPECT_TRUE(GetRuleListItems(CProtectRule(rules.GetItem(0)), layout::kAcceptProgramList).empty());
    EXPECT_EQ(settings.GetTransactionDepth(), 0);
  }
}

TEST_F(RulePageTest, ThousandsOfRulesAndBadKeysAreShown) {
  CProtectRuleEditor editor(settings_);
  // 3000 rules added directly to the document with no title: every third has an unknown category,
  // every fifth a missing icon, every seventh an unknown event type, and rule 11 has 5000 file
  // patterns.
  for (int i = 0; i < 3000; ++i) {
    CProtectRule rule = editor.AddRule();
    SetRuleText(rule, layout::kName, "n" + std::to_string(i));
    if (i % 3 == 0) SetRuleText(rule, layout::kCategory, "Unknown" + std::to_string(i));
    if (i % 5 == 0) SetRuleText(rule, layout::kIconPath, "no/such/icon.svg");
    if (i % 7 == 0) SetRuleText(rule, layout::kEventType, "Anything");
    if (i == 11) {
      CWorkspaceStringList huge = GetRuleList(rule, layout::kProtectFileList);
      for (int k = 0; k < 5000; ++k) huge.Add("*.x" + std::to_string(k));
    }
  }
  auto page = MakePage();
  EXPECT_EQ(page->model()->rowCount(), 3000);
  // Unknown categories add no combo box entries.
  EXPECT_EQ(ComboTexts(*page), std::vector<std::string>{"全てのカテゴリー"});
  // Rule 7 has an unknown event type and shows no pattern part.
  EXPECT_EQ(Column(*page, RuleListModel::kSummaryRole)[7], "保護対象: *");
  // Rule 11's summary starts with its patterns in the order they were added.
  EXPECT_EQ(Column(*page, RuleListModel::kSummaryRole)[11].rfind("保護対象: * (*.x0 *.x1 *.x2 ", 0), 0u);
  page->show();
  // Scrolling to the end makes the view draw the last rows.
  page->list()->scrollToBottom();
  tolvan::testing::ProcessEventsFor(50);
  EXPECT_FALSE(page->list()->grab().isNull());
}

// A rule with thousands of list entries and a title and description of a million
// characters opens in the edit dialog, shows every page (overlong lines cut), and takes an
// added and a removed accept program; the list shows it too.
TEST_F(RulePageTest, HugeListsAndTextsInTheEditDialog) {
  // The title, the info and the one protected path are each a million characters long.
  AddRuleTo(settings_, {.name = "huge", .title = std::string(1000000, 'T'),
                        .info = std::string(1000000, 'i'),
                        .protect_paths = {std::string(1000000, 'p')}});
  {
    CProtectRule rule = Rule(0);
    CWorkspaceStringList accept = GetRuleList(rule, layout::kAcceptProgramList);
    CWorkspaceStringList paths = GetRuleList(rule, layout::kProtectPathList);
    CWorkspaceStringList files = GetRuleList(rule, layout::kProtectFileList);
    CWorkspaceStringList excluded = GetRuleList(rule, layout::kExclusionPathList);
    // 3000 entries go into each of the four lists; the long protected path stays first.
    for (int i = 0; i < 3000; ++i) {
      std::string n = std::to_string(i);
      accept.Add("/opt/many/bin/program" + n);
      paths.Add("/srv/share/folder" + n);
      files.Add("*.e" + n);
      excluded.Add("/srv/share/folder" + n + "/tmp");
    }
  }
  auto page = MakePage();
  page->show();
  tolvan::testing::ProcessEventsFor(20);
  for (int role : {int(RuleListModel::kTitleRole), int(RuleListModel::kDescriptionRole),
                   int(RuleListModel::kSummaryRole)}) {
    QString shown = page->model()->index(0).data(role).toString();
    // Each shown line is cut to kLongestShownLine characters plus one marker character, checked on
    // the next line.
    EXPECT_EQ(shown.size(), kLongestShownLine + 1);
    EXPECT_EQ(shown.back(), QChar(0x2026));
  }
  Select(*page, {0});
  on_dialog_ = [&](QDialog& dialog) -> int {
    auto& edit = dynamic_cast<CRuleEditDialog&>(dialog);
    edit.show();
    // Visits each of the four pages so that each is built and shown.
    for (int i = 0; i < 4; ++i) {
      edit.page_tree()->setCurrentItem(edit.page_tree()->topLevelItem(i));
      tolvan::testing::ProcessEventsFor(20);
    }
    auto* info = edit.basic_page()->findChildren<QPlainTextEdit*>().front();
    // The info box holds the cut text too.
    EXPECT_EQ(info->toPlainText().size(), kLongestShownLine + 1);
    edit.accept_page()->AddProgram("/usr/bin/vim");
    // The 3000 existing programs plus vim.
    EXPECT_EQ(edit.accept_page()->programs()->topLevelItemCount(), 3001);
    // Row 5 is program5.
    edit.accept_page()->programs()->topLevelItem(5)->setSelected(true);
    edit.accept_page()->RemoveSelected();
    edit.accept();
    return edit.result();
  };
  page->OnEdit();
  std::vector<std::string> accepted = GetRuleListItems(Rule(0), layout::kAcceptProgramList);
  ASSERT_EQ(accepted.size(), 3000u);
  // With program5 removed, position 5 holds program6, and vim is last.
  EXPECT_EQ(accepted[5], "/opt/many/bin/program6");
  EXPECT_EQ(accepted.back(), "/usr/bin/vim");
  // The stored info keeps all of its million characters; only the shown text was cut.
  EXPECT_EQ(GetRuleText(Rule(0), layout::kInfo).size(), 1000000u);
}

}  // namespace
}  // namespace tolvan::pages

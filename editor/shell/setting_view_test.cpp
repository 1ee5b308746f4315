/*
 * Tests CSettingView on a ShellFixture by replacing its modal loop: the runner forwards every
 * opened dialog to `answer`, which each test sets so it can drive that dialog (add, remove, check,
 * click) and return its result. Afterwards each test checks the stored lists, the modified flag
 * and the transaction depth to see whether the result committed or rolled back. The fixture seeds
 * one exclusion program, so every exclusion dialog opens with one row already present. Other tests
 * cover the running-program picker, a very large list, and opening by click or key in different
 * styles.
 */
#include "editor/shell/setting_view.h"

#include <gtest/gtest.h>

#include <QProxyStyle>
#include <QTest>
#include <cstdio>

#include "common/setting_layout.h"
#include "editor/pages/running_program_dialog.h"
#include "editor/shell/anti_rootkit_dialog.h"
#include "editor/shell/setting_texts.h"
#include "editor/shell/shell_testing.h"

namespace tolvan::shell {
namespace {

class SettingViewTest : public ::testing::Test {
 protected:
  SettingViewTest() {
    // The seeded row: exclusion dialogs start with a row count of 1, and a rollback must bring
    // this single value back.
    CWorkspaceStringList(fixture.settings.GetSetting(), layout::kExclusionProgramList).Add("/usr/bin/backup");
    // Every OnEntry that opens a dialog calls `answer`, so a test must assign it first; an empty
    // std::function would throw std::bad_function_call.
    view.SetDialogRunner([this](QDialog& dialog) { return answer(dialog); });
  }
  // Reads the list from the setting tree as it stands after the dialog, so it shows the committed
  // or rolled-back state, not the dialog's model.
  std::vector<std::string> List(std::string_view name) {
    std::vector<std::string> items;
    CWorkspaceStringList(fixture.settings.GetSetting(), name).GetAll(items);
    return items;
  }
  // Adds the paths through the dialog's 追加 (its file chooser answering in turn).
  static void AddThrough(ProgramListDialog& dialog, std::vector<std::string> paths) {
    // The chooser is replaced before each OnAdd, so each call sees the next path in turn.
    for (const std::string& path : paths) {
      dialog.SetFileChooser([path](QWidget*) { return path; });
      dialog.OnAdd();
    }
  }

  testing::ShellFixture fixture;
  // Declared after `fixture` so the settings and prompts it holds references to are built first;
  // swapping the members would bind the view to unconstructed objects.
  CSettingView view{fixture.settings, fixture.prompts};
  std::function<int(QDialog&)> answer;
};

TEST_F(SettingViewTest, EntriesInOrder) {
  ASSERT_EQ(view.entries().count(), 4);
  EXPECT_EQ(view.entries().item(0)->text().toStdString(), "除外プログラムの設定");
  EXPECT_EQ(view.entries().item(1)->text().toStdString(), "ブラックリストの設定");
  EXPECT_EQ(view.entries().item(2)->text().toStdString(), "Rootkit/AntiVirus Killer 対策機能の設定");
  EXPECT_EQ(view.entries().item(3)->text().toStdString(), "オンラインアップデート");
}

// Three rows inside the dialog: the seeded program plus the two added. Added rows follow the
// existing one, column 0 shows the file name and column 1 the full path. Depth 1 means only the
// view's own transaction is still open. Returning 0 rolls it back to the single seeded program,
// unmodified, at depth 0.
TEST_F(SettingViewTest, CancelAfterAddingTwoProgramsLeavesTheListAsItWas) {
  answer = [&](QDialog& dialog) {
    auto& list = dynamic_cast<ProgramListDialog&>(dialog);
    EXPECT_EQ(dialog.windowTitle().toStdString(), "除外プログラムの設定");
    AddThrough(list, {"/usr/bin/rsync", "/opt/tool/sync"});
    EXPECT_EQ(list.model().rowCount(), 3);
    EXPECT_EQ(list.model().index(1, 0).data().toString().toStdString(), "rsync");
    EXPECT_EQ(list.model().index(1, 1).data().toString().toStdString(), "/usr/bin/rsync");
    EXPECT_EQ(fixture.settings.GetTransactionDepth(), 1) << "the nested edits are closed";
    return 0;
  };
  view.OnEntry(kEntryExclusion);
  EXPECT_EQ(List(layout::kExclusionProgramList), std::vector<std::string>{"/usr/bin/backup"});
  EXPECT_FALSE(fixture.settings.IsModified());
  EXPECT_EQ(fixture.settings.GetTransactionDepth(), 0);
}

TEST_F(SettingViewTest, OkCommitsAndSetsTheModifiedFlag) {
  answer = [&](QDialog& dialog) {
    // The second path differs from the first only in letter case and the third is empty; only the
    // first one ends up stored.
    AddThrough(dynamic_cast<ProgramListDialog&>(dialog), {"/usr/bin/curl", "/usr/bin/CURL", ""});
    return 1;
  };
  view.OnEntry(kEntryBlackList);
  EXPECT_EQ(List(layout::kBlockProgramList), std::vector<std::string>{"/usr/bin/curl"})
      << "the same program in another letter case is not added twice";
  EXPECT_TRUE(fixture.settings.IsModified());
  // Committing reaches the fixture's view as at least one repaint request.
  EXPECT_GT(fixture.view.repaints, 0);
}

TEST_F(SettingViewTest, DeleteAllThenCancelRestores) {
  CWorkspaceStringList(fixture.settings.GetSetting(), layout::kExclusionProgramList).Add("/usr/bin/two");
  answer = [&](QDialog& dialog) {
    auto& list = dynamic_cast<ProgramListDialog&>(dialog);
    // With no rows selected OnRemove leaves both the seeded and the extra row.
    list.OnRemove();  // nothing selected: nothing happens
    EXPECT_EQ(list.model().rowCount(), 2);
    list.list().selectAll();
    list.OnRemove();
    EXPECT_EQ(list.model().rowCount(), 0);
    return 0;
  };
  view.OnEntry(kEntryExclusion);
  EXPECT_EQ(List(layout::kExclusionProgramList), (std::vector<std::string>{"/usr/bin/backup", "/usr/bin/two"}));
  EXPECT_FALSE(fixture.settings.IsModified());
}

TEST_F(SettingViewTest, DeleteSelectedRowsOnOk) {
  auto list = CWorkspaceStringList(fixture.settings.GetSetting(), layout::kExclusionProgramList);
  list.Add("/b");
  list.Add("/c");
  list.Add("/d");
  answer = [&](QDialog& dialog) {
    auto& shown = dynamic_cast<ProgramListDialog&>(dialog);
    QItemSelectionModel* selection = shown.list().selectionModel();
    // Rows are backup, /b, /c, /d; selecting rows 3 and 1 removes /d and /b, leaving backup and
    // /c.
    for (int row : {3, 1}) {
      selection->select(shown.model().index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    shown.OnRemove();
    return 1;
  };
  view.OnEntry(kEntryExclusion);
  EXPECT_EQ(List(layout::kExclusionProgramList), (std::vector<std::string>{"/usr/bin/backup", "/c"}));
  std::vector<std::string> names;
  // `list` reads the same stored list after the commit; the survivors keep suffixes 0000 and 0002
  // instead of being renumbered.
  list.GetKeyNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"ExclusionProgramList_0000", "ExclusionProgramList_0002"}))
      << "the kept programs keep their element names";
}

TEST_F(SettingViewTest, UnloadProtectSwitch) {
  CWorkspaceAccess option = fixture.settings.GetSetting().GetChild(layout::kGlobalOptionNode);
  struct Step {
    bool check;
    int result;  // 1: OK, 0: Cancel
    int stored;
  } steps[] = {{true, 0, -1}, {true, 1, 1}, {false, 0, 1}, {false, 1, 0}};
  for (const Step& step : steps) {
    answer = [&](QDialog& dialog) {
      auto& unload = dynamic_cast<CAntiRootkitSettingDialog&>(dialog);
      EXPECT_EQ(unload.windowTitle().toStdString(), "Rootkit/AntiVirus Killer 対策機能の設定");
      EXPECT_EQ(unload.check().text().toStdString(), "アンロード プロテクト機能を有効にする");
      unload.check().setChecked(step.check);
      // With no modal loop, the answer calls OnOk itself for an OK result, as pressing the button
      // would.
      if (step.result == 1) unload.OnOk();
      return step.result;
    };
    view.OnEntry(kEntryUnloadProtect);
    EXPECT_EQ(option.GetInt("UnloadProtect", -1), step.stored);
  }
  // The dialog shows the stored value when it opens.
  CAntiRootkitSettingDialog shown(fixture.settings);
  EXPECT_FALSE(shown.check().isChecked());
}

TEST_F(SettingViewTest, OnlineUpdateOnlyTellsAndNeverChangesAnything) {
  // Online update must open no dialog at all; any call here fails the test.
  answer = [](QDialog&) {
    ADD_FAILURE() << "no dialog";
    return 0;
  };
  view.OnEntry(kEntryOnlineUpdate);
  ASSERT_EQ(fixture.prompts.shown.size(), 1u);
  // The recording prompts join title and text with "|".
  EXPECT_EQ(fixture.prompts.shown[0], "オンラインアップデート|現在のバージョンでは、未実装です");
  EXPECT_FALSE(fixture.settings.IsModified());
  EXPECT_EQ(fixture.settings.GetTransactionDepth(), 0);
}

TEST_F(SettingViewTest, RunningProgramButtonOnlyWithAPicker) {
  CExclusionProgramSettingDialog exclusion(fixture.settings);
  ASSERT_NE(exclusion.running_button(), nullptr);
  // The exclusion dialog builds the button but hides it until a picker is set.
  EXPECT_TRUE(exclusion.running_button()->isHidden());
  exclusion.SetRunningPicker([](QWidget*, const CWorkspaceStringList& list) { list.Add("/usr/bin/running", 1, 1); });
  EXPECT_FALSE(exclusion.running_button()->isHidden());
  // The picker adds one path, so the seeded row plus this one make two rows.
  exclusion.OnRunning();
  EXPECT_EQ(exclusion.model().rowCount(), 2);
  CBlockProgramSettingDialog block(fixture.settings);
  // The black-list dialog has no running-program button at all.
  EXPECT_EQ(block.running_button(), nullptr);
}

TEST_F(SettingViewTest, TheExclusionDialogOffersTheRunningProgramPicker) {
  // The page as the window makes it, without a picker of the test's own.
  int pickers = 0;
  // With no picker set on the view, clicking the button opens a CRunningProgramSelect through the
  // same runner; it is counted here and cancelled.
  answer = [&](QDialog& dialog) {
    if (dynamic_cast<pages::CRunningProgramSelect*>(&dialog) != nullptr) {
      ++pickers;
      return 0;
    }
    auto& list = dynamic_cast<ProgramListDialog&>(dialog);
    // The black-list dialog opened second has no button, so the count stays at 1.
    if (list.running_button() == nullptr) return 0;  // the black list has none
    EXPECT_FALSE(list.running_button()->isHidden());
    EXPECT_EQ(list.running_button()->text().toStdString(), "実行中のプログラムを追加");
    list.running_button()->click();
    return 0;
  };
  view.OnEntry(kEntryExclusion);
  EXPECT_EQ(pickers, 1);
  view.OnEntry(kEntryBlackList);
  EXPECT_EQ(pickers, 1);
  EXPECT_EQ(fixture.settings.GetTransactionDepth(), 0);
}

TEST_F(SettingViewTest, AHugeListOpensChangesAndRollsBack) {
  // Far more programs than anyone lists by hand: every command still finishes and the
  // dialog keeps its promises.
  constexpr int kPrograms = 20000;
  CWorkspaceStringList list(fixture.settings.GetSetting(), layout::kBlockProgramList);
  char name[64];
  // Names are written directly as "<list>_%04d"; from 10000 on the suffix has five digits.
  for (int i = 0; i < kPrograms; ++i) {
    std::snprintf(name, sizeof(name), "%s_%04d", layout::kBlockProgramList.data(), i);
    list.SetString(name, "/opt/many/program" + std::to_string(i));
  }
  answer = [&](QDialog& dialog) {
    auto& shown = dynamic_cast<ProgramListDialog&>(dialog);
    dialog.show();
    // Lets the shown dialog process events for a while, so laying out and painting the large model
    // happens inside the test.
    tolvan::testing::ProcessEventsFor(20);
    EXPECT_EQ(shown.model().rowCount(), kPrograms);
    // The first path is the last stored program in upper case and is not added, so only
    // /usr/bin/new makes 20001 rows.
    AddThrough(shown, {"/OPT/MANY/PROGRAM19999", "/usr/bin/new"});
    EXPECT_EQ(shown.model().rowCount(), kPrograms + 1);
    QItemSelectionModel* selection = shown.list().selectionModel();
    // The first half (the dearest rows to take out of a list one by one), and the last row.
    selection->select(QItemSelection(shown.model().index(0, 0), shown.model().index(kPrograms / 2 - 1, 1)),
                      QItemSelectionModel::Select);
    selection->select(shown.model().index(kPrograms, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    shown.OnRemove();
    EXPECT_EQ(shown.model().rowCount(), kPrograms / 2);
    // Calling front() or back() on the wrong-sized model is only allowed once the count has
    // matched.
    if (shown.model().rowCount() == kPrograms / 2) {
      EXPECT_EQ(shown.model().paths().front(), "/opt/many/program10000");
      EXPECT_EQ(shown.model().paths().back(), "/opt/many/program19999");
    }
    shown.list().selectAll();
    shown.OnRemove();
    EXPECT_EQ(shown.model().rowCount(), 0);
    return 0;
  };
  view.OnEntry(kEntryBlackList);
  EXPECT_EQ(List(layout::kBlockProgramList).size(), static_cast<size_t>(kPrograms));
  // Returning 0 rolls everything back, so all 20000 stored programs remain and nothing is marked
  // modified.
  EXPECT_FALSE(fixture.settings.IsModified());
}

// A style that activates items on a single click (as some desktops set it).
class SingleClickStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* answer) const override {
    // Only this hint changes; every other hint is left to the base style.
    if (hint == SH_ItemView_ActivateItemOnSingleClick) return 1;
    return QProxyStyle::styleHint(hint, option, widget, answer);
  }
};

TEST_F(SettingViewTest, OneClickOpensTheDialogOnceInEveryStyle) {
  int opened = 0;
  answer = [&](QDialog&) {
    ++opened;
    return 0;
  };
  // Shown and sized so the row has a visual rectangle and the viewport receives mouse events.
  view.resize(600, 400);
  view.show();
  auto click = [&] {
    QRect row = view.entries().visualItemRect(view.entries().item(kEntryUnloadProtect));
    QTest::mouseClick(view.entries().viewport(), Qt::LeftButton, {}, row.center());
  };
  // One click must open the dialog exactly once whether the style activates items on a double
  // click or a single click.
  click();
  EXPECT_EQ(opened, 1) << "the platform's style";
  SingleClickStyle single;
  view.entries().setStyle(&single);
  click();
  EXPECT_EQ(opened, 2) << "a style that activates on one click";
  view.entries().setCurrentRow(kEntryUnloadProtect);
  // Enter on the current row activates it, a third opening.
  QTest::keyClick(&view.entries(), Qt::Key_Return);
  EXPECT_EQ(opened, 3) << "Enter";
  // `single` is a local that dies with the test, so the list drops it before then.
  view.entries().setStyle(nullptr);
}

}  // namespace
}  // namespace tolvan::shell

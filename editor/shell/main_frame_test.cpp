/*
 * Exercises the main window against a shell test fixture: page switching and header texts, menu,
 * accelerators and tool bar, edit commands acting on the focused control, saving only with
 * changes, refused saves and the close prompt, a close arriving during a modal dialog, placement
 * written and restored (including damaged or unusable profile files), the manual command and the
 * log page reading when shown. Each test gets a fresh fixture and frame, and the fixture's view
 * points at the frame for the test's lifetime so the setting manager's errors and repaint requests
 * reach it. Messages and questions are recorded in fixture.prompts, questions are answered from
 * fixture.prompts.answer, and saves go to fixture.service, which counts restarts, keeps what was
 * stored and can be told to fail.
 */
#include "editor/shell/main_frame.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <filesystem>
#include <fstream>

#include "common/setting_layout.h"
#include "editor/logview/log_view.h"
#include "editor/settings/protect_rule_editor.h"
#include "editor/shell/manual.h"
#include "editor/shell/program_list_dialog.h"
#include "editor/shell/setting_texts.h"
#include "editor/shell/setting_view.h"
#include "editor/shell/shell_testing.h"
#include "editor/shell/shell_texts.h"

namespace tolvan::shell {
namespace {

class MainFrameTest : public ::testing::Test {
 protected:
  // Commits one program to the block list inside a BeginEdit/EndEdit transaction so the settings
  // become modified, then calls Repaint so the side bar's modified note that the tests check is
  // brought up to date.
  void Change() {
    CProtectRuleEditor edit(fixture.settings);
    edit.BeginEdit();
    edit.GetBlockProgramList().Add("/usr/bin/curl");
    edit.EndEdit();
    frame.Repaint();
  }

  MainFrameTest() { fixture.view.frame = &frame; }
  // The destructor body runs before the members are destroyed, and frame is destroyed before
  // fixture, so the pointer is cleared while the frame still exists and the view never holds a
  // destroyed frame.
  ~MainFrameTest() override { fixture.view.frame = nullptr; }

  // Declared before frame on purpose: members are built in declaration order, and the frame's
  // constructor takes references into fixture.context and fixture.placement.
  testing::ShellFixture fixture;
  CMainFrame frame{fixture.context, fixture.placement};
};

TEST_F(MainFrameTest, PagesAndHeader) {
  EXPECT_EQ(frame.windowTitle().toStdString(), "Tolvan - 設定");
  EXPECT_EQ(frame.current_page(), 0);
  EXPECT_EQ(frame.header_bar().title().toStdString(), "データ保護の設定");
  const char* titles[] = {"データ保護の設定", "システム保護の設定", "その他の設定", "ログの表示"};
  // The first description ends with a space, and the header must keep the text exactly as given.
  const char* descriptions[] = {"データを保護するための保護ルールを設定します。 ",
                                "システムを保護するための保護ルールを設定します。",
                                "全ての保護ルールに共通な設定などを行います。", "アクセス許可設定の記録を表示します。"};
  // Walking from page 3 down to 0 makes every click a real change away from the page shown before
  // (the frame starts on page 0) and ends back on page 0.
  for (int page = 3; page >= 0; --page) {
    frame.side_bar().button(page)->click();
    EXPECT_EQ(frame.current_page(), page);
    EXPECT_EQ(frame.header_bar().title().toStdString(), titles[page]);
    EXPECT_EQ(frame.header_bar().description().toStdString(), descriptions[page]);
    EXPECT_EQ(frame.side_bar().button(page)->text().toStdString(), titles[page]);
    EXPECT_TRUE(frame.side_bar().button(page)->isChecked());
  }
  EXPECT_EQ(frame.page(0)->objectName().toStdString(), "LeakGuard");
  EXPECT_EQ(frame.page(1)->objectName().toStdString(), "SystemGuard");
}

TEST_F(MainFrameTest, MenuAcceleratorsAndToolBar) {
  EXPECT_EQ(frame.action(kCommandSave)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
  EXPECT_EQ(frame.action(kCommandManual)->shortcut(), QKeySequence(Qt::Key_F1));
  EXPECT_EQ(frame.action(kCommandSave)->text().toStdString(), "設定の保存");
  EXPECT_EQ(frame.action(kCommandExit)->text().toStdString(), "アプリケーションの終了(&X)");
  EXPECT_EQ(frame.action(kCommandAbout)->text().toStdString(), "バージョン情報 TolvanPolicyEditor(&A)...");
  // Save is enabled even with nothing to save; OnSave itself decides whether anything is written.
  EXPECT_TRUE(frame.action(kCommandSave)->isEnabled()) << "always enabled";
  QToolBar* tools = frame.findChild<QToolBar*>();
  ASSERT_NE(tools, nullptr);
  QList<QAction*> items = tools->actions();
  // Exactly three items: save, a separator, then the manual.
  ASSERT_EQ(items.size(), 3);
  EXPECT_EQ(items[0]->iconText().toStdString(), "設定の保存");
  EXPECT_TRUE(items[1]->isSeparator());
  EXPECT_EQ(items[2]->iconText().toStdString(), "マニュアルの表示");
}

TEST_F(MainFrameTest, EditCommandsWorkOnTheFocusedControl) {
  struct Case {
    int command;
    const char* menu_text;
    QList<QKeySequence> keys;
  } cases[] = {
      {kCommandUndo, "元に戻す(&U)", {QKeySequence(Qt::CTRL | Qt::Key_Z), QKeySequence(Qt::ALT | Qt::Key_Backspace)}},
      {kCommandCut, "切り取り(&T)", {QKeySequence(Qt::CTRL | Qt::Key_X), QKeySequence(Qt::SHIFT | Qt::Key_Delete)}},
      {kCommandCopy, "コピー(&C)", {QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::CTRL | Qt::Key_Insert)}},
      {kCommandPaste, "貼り付け(&P)", {QKeySequence(Qt::CTRL | Qt::Key_V), QKeySequence(Qt::SHIFT | Qt::Key_Insert)}},
  };
  for (const Case& c : cases) {
    ASSERT_NE(frame.action(c.command), nullptr) << c.menu_text;
    EXPECT_EQ(frame.action(c.command)->text().toStdString(), c.menu_text);
    // Each command carries two shortcuts, and the list is compared in order, so the common key
    // must stay first and the older key (for example Shift+Insert for paste) second.
    EXPECT_EQ(frame.action(c.command)->shortcuts(), c.keys) << c.menu_text;
  }
  // A text box of the window has the focus: the menu's commands act on it.
  auto* box = new QLineEdit(QStringLiteral("/usr/bin/rsync"), frame.page(kPageSettings));
  frame.ShowPage(kPageSettings);
  frame.show();
  frame.activateWindow();
  // Focus only moves inside an active window, so the test waits for activation before giving the
  // box the focus.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
  box->setFocus();
  // Lets the focus change be delivered before checking which widget has it.
  tolvan::testing::ProcessEventsFor(20);
  ASSERT_EQ(QApplication::focusWidget(), box);
  box->selectAll();
  // Copy, cut, undo and paste are triggered through the frame's actions, not the box, so each must
  // be passed on to the focused widget: copy fills the clipboard, cut empties the box, undo brings
  // the text back, paste after clear restores it.
  frame.action(kCommandCopy)->trigger();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "/usr/bin/rsync");
  frame.action(kCommandCut)->trigger();
  EXPECT_EQ(box->text().toStdString(), "");
  frame.action(kCommandUndo)->trigger();
  EXPECT_EQ(box->text().toStdString(), "/usr/bin/rsync");
  box->clear();
  frame.action(kCommandPaste)->trigger();
  EXPECT_EQ(box->text().toStdString(), "/usr/bin/rsync");
  // A control without the command (the entry list) is left alone.
  frame.setting_view().entries().setFocus();
  tolvan::testing::ProcessEventsFor(20);
  frame.action(kCommandPaste)->trigger();
  EXPECT_EQ(box->text().toStdString(), "/usr/bin/rsync");
  // Forget skips the save prompt so the close cannot block on a question.
  frame.Forget();
  frame.close();
}

TEST_F(MainFrameTest, SaveOnlyWithChangesAndTheRedNote) {
  // Nothing is modified yet, so saving must not reach the service: the restart count stays 0.
  frame.OnSave();
  EXPECT_EQ(fixture.service.restarts, 0) << "nothing to save";
  EXPECT_FALSE(frame.side_bar().modified());
  Change();
  EXPECT_TRUE(frame.side_bar().modified());
  // Triggering the action goes the same way as OnSave; one successful save restarts the service
  // once and clears both the settings' and the side bar's modified state.
  frame.action(kCommandSave)->trigger();
  EXPECT_EQ(fixture.service.restarts, 1);
  EXPECT_FALSE(fixture.settings.IsModified());
  EXPECT_FALSE(frame.side_bar().modified());
  // After that save there are no changes left, so the count stays at 1.
  frame.OnSave();
  EXPECT_EQ(fixture.service.restarts, 1);
}

TEST_F(MainFrameTest, RefusedSaveIsShownAndKeepsTheChanges) {
  CMainFrame& own = frame;
  CSettingManager& settings = fixture.settings;
  CProtectRuleEditor edit(settings);
  edit.BeginEdit();
  edit.GetBlockProgramList().Add("/usr/bin/curl");
  edit.EndEdit();
  // The next save is refused by the service with this text.
  fixture.service.failure = "サービスはアクセスを拒否しました";
  own.OnSave();
  ASSERT_EQ(fixture.prompts.shown.size(), 1u);
  // The refusal reaches ShowError and is recorded as the title and text joined by a bar.
  EXPECT_EQ(fixture.prompts.shown[0], "設定の保存|サービスはアクセスを拒否しました");
  EXPECT_TRUE(settings.IsModified());
  EXPECT_TRUE(own.side_bar().modified());
  // Closing asks; Yes with a save that is refused again keeps the window and the changes.
  own.show();
  fixture.prompts.answer = true;
  // Yes saves, the save is refused again, so the close is refused: close returns false and the
  // window stays visible with its changes.
  EXPECT_FALSE(own.close());
  EXPECT_EQ(fixture.prompts.asked.back(), "Tolvan - 設定|終了する前に、設定を保存しますか？");
  EXPECT_TRUE(own.isVisible());
  EXPECT_TRUE(settings.IsModified());
  // No discards.
  fixture.prompts.answer = false;
  EXPECT_TRUE(own.close());
  // Forgotten (another program saved): no question at all.
  size_t asked = fixture.prompts.asked.size();
  own.show();
  own.Forget();
  EXPECT_TRUE(own.close());
  EXPECT_EQ(fixture.prompts.asked.size(), asked);
}

// The close request is queued on a zero timer inside the dialog runner, so it fires while
// dialog.exec is running its own event loop; the dialog must be cancelled first and the save
// prompt shown once afterwards.
TEST_F(MainFrameTest, AQuitRequestDuringADialogCancelsItBeforeThePrompt) {
  Change();  // a committed change: the prompt comes
  bool closed = false;
  QObject::connect(&frame, &CMainFrame::Closed, [&] { closed = true; });
  frame.show();
  int result = -1;
  frame.setting_view().SetDialogRunner([&](QDialog& dialog) {
    auto& list = dynamic_cast<ProgramListDialog&>(dialog);
    // The chooser returns a fixed path, so OnAdd adds a program to the exclusion list inside the
    // dialog's uncommitted edit.
    list.SetFileChooser([](QWidget*) { return std::string("/usr/bin/half-made"); });
    list.OnAdd();
    // The quit request arrives while the dialog is open.
    QTimer::singleShot(0, &frame, [&] { frame.close(); });
    result = dialog.exec();
    return result;
  });
  fixture.prompts.answer = true;  // "Yes": save
  frame.setting_view().OnEntry(kEntryExclusion);
  EXPECT_EQ(result, 0) << "the dialog was cancelled";
  // Closed may be emitted after the dialog has returned, so events are processed for up to 50
  // rounds of 20 ms until it arrives.
  for (int i = 0; i < 50 && !closed; ++i) tolvan::testing::ProcessEventsFor(20);
  EXPECT_TRUE(closed);
  ASSERT_EQ(fixture.prompts.asked.size(), 1u);
  EXPECT_EQ(fixture.prompts.asked[0], "Tolvan - 設定|終了する前に、設定を保存しますか？");
  std::vector<std::string> saved;
  CWorkspaceStringList(fixture.service.stored.GetAccess("Setting"), layout::kBlockProgramList).GetAll(saved);
  // Yes saved the change committed before the dialog opened.
  EXPECT_EQ(saved, std::vector<std::string>{"/usr/bin/curl"}) << "the committed change is saved";
  std::vector<std::string> excluded;
  CWorkspaceStringList(fixture.service.stored.GetAccess("Setting"), layout::kExclusionProgramList)
      .GetAll(excluded);
  EXPECT_TRUE(excluded.empty()) << "the cancelled dialog's program is not";
  // The cancelled dialog's edit transaction has ended, leaving no open transaction.
  EXPECT_EQ(fixture.settings.GetTransactionDepth(), 0);
}

TEST_F(MainFrameTest, PlacementWrittenAtCloseAndRestored) {
  // Saved set to 0 makes the restore a first start.
  fixture.placement.WriteInt("Saved", 0);
  frame.RestorePlacement(1280, 1024);
  frame.setGeometry(120, 140, 700, 500);
  frame.show();
  // Closing writes the placement: Saved becomes 1 and the stored rectangle matches the window's
  // geometry.
  EXPECT_TRUE(frame.close());
  WindowPlacement stored = ReadPlacement(fixture.placement);
  EXPECT_EQ(stored.saved, 1);
  EXPECT_EQ(stored.left, frame.geometry().left());
  EXPECT_EQ(stored.right - stored.left, frame.geometry().width());
  EXPECT_EQ(stored.zoomed, 0);

  // A second frame built on the same store takes back the stored size.
  CMainFrame next(fixture.context, fixture.placement);
  next.RestorePlacement(1280, 1024);
  EXPECT_EQ(next.geometry().size(), QSize(stored.right - stored.left, stored.bottom - stored.top));

  // Entirely left of the screen: ignored, the system's default position.
  fixture.placement.WriteInt("left", -3000);
  fixture.placement.WriteInt("right", -2400);
  CMainFrame away(fixture.context, fixture.placement);
  away.RestorePlacement(1280, 1024);
  EXPECT_GE(away.geometry().right(), 0);
}

TEST_F(MainFrameTest, DamagedPlacementNeverMakesAHugeOrLostWindow) {
  struct Case {
    const char* values;
    bool stored_rectangle;  // the window takes (a part of) the stored rectangle
    const char* what;
  } cases[] = {
      {"Saved=1\nleft=-2147483648\ntop=-2147483648\nright=2147483647\nbottom=2147483647\nZoomed=1\n", true,
       "the whole number range, maximised"},
      {"Saved=1\nleft=0\ntop=0\nright=2000000000\nbottom=2000000000\n", true, "far larger than the screen"},
      {"Saved=1\nleft=-99999999999999\ntop=abc\nright=\nbottom=1e9\n", false,
       "not numbers: the defaults, which the screen holds"},
      {"Saved=1\n", false, "only Saved: the defaults"},
      {"Saved=1\nleft=500000\ntop=500000\nright=500800\nbottom=500600\n", false, "far right of the screen"},
      {"Saved=x\nleft=100\n", false, "Saved not a number: a first start"},
  };
  // Each case writes its own WindowStat group to a file and restores against a 1280 by 1024
  // screen; the window must never be wider or taller than the screen nor empty.
  for (const Case& c : cases) {
    std::string path = fixture.scratch.Path() + "/damaged.conf";
    std::ofstream(path, std::ios::trunc) << "[WindowStat]\n" << c.values;
    QSettingsPlacementStore store(QString::fromStdString(path));
    CMainFrame window(fixture.context, store);
    window.RestorePlacement(1280, 1024);
    window.show();
    tolvan::testing::ProcessEventsFor(20);
    // A maximised window's geometry is the maximised one, so the normal geometry is checked when
    // it is valid and the geometry otherwise.
    QRect normal = window.normalGeometry().isValid() ? window.normalGeometry() : window.geometry();
    EXPECT_LE(normal.width(), 1280) << c.what;
    EXPECT_LE(normal.height(), 1024) << c.what;
    EXPECT_GT(normal.width(), 0) << c.what;
    // Only cases that keep the stored rectangle must overlap the screen; the others fall back to
    // the system's position.
    EXPECT_TRUE(normal.intersects(QRect(0, 0, 1281, 1025)) || !c.stored_rectangle) << c.what;
    window.Forget();
    window.close();
    // Forget skips only the prompt: the placement is still written at close, so even a case that
    // began with Saved=x reads back Saved as 1.
    EXPECT_EQ(store.ReadInt("Saved", 0), 1) << c.what;
  }
}

TEST_F(MainFrameTest, AnUnusableProfileFileIsTheFirstStart) {
  // A folder where the profile file should be: nothing can be read or kept, the window
  // still opens at the system's position and closes.
  std::string folder = fixture.scratch.Path() + "/profile-is-a-folder.conf";
  // A folder at the profile file's path, so the store can neither read nor write it.
  std::filesystem::create_directories(folder);
  QSettingsPlacementStore store(QString::fromStdString(folder));
  CMainFrame window(fixture.context, store);
  window.RestorePlacement(1280, 1024);
  window.show();
  // With nothing readable the window takes its default size of 900 by 620.
  EXPECT_EQ(window.size(), QSize(900, 620));
  window.Forget();
  EXPECT_TRUE(window.close());
  // Sync tries to write the store; the folder must still be a folder afterwards.
  store.Sync();
  EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST_F(MainFrameTest, ManualOpensOrSaysWhatIsMissing) {
  std::vector<std::string> opened;
  frame.SetManualLauncher([&](const std::string& path) {
    opened.push_back(path);
    return true;
  });
  // No manual file exists yet: the launcher is not called and the missing text with the full path
  // is shown under the command's title.
  frame.action(kCommandManual)->trigger();
  EXPECT_TRUE(opened.empty());
  ASSERT_EQ(fixture.prompts.shown.size(), 1u);
  EXPECT_EQ(fixture.prompts.shown[0], "マニュアルの表示|マニュアルが見つかりません。\r\n" + fixture.scratch.Path() +
                                          "/Manual/index.html");
  std::filesystem::create_directories(fixture.scratch.Path() + "/Manual");
  std::ofstream(fixture.scratch.Path() + "/Manual/index.html") << "<html></html>";
  // With the file in place the launcher gets its path once.
  frame.action(kCommandManual)->trigger();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], fixture.scratch.Path() + "/Manual/index.html");
  // OpenManual is called directly with a launcher that fails, which yields the not-opened text
  // followed by the path.
  EXPECT_EQ(OpenManual(fixture.scratch.Path() + "/", [](const std::string&) { return false; }),
            "マニュアルを開けませんでした（xdg-open を起動できません）。\r\n" + fixture.scratch.Path() +
                "/Manual/index.html");
}

TEST_F(MainFrameTest, LogPageReadsWhenShown) {
  // Three numbered records are written before the page is shown.
  logview::testing::WriteNumberedLog(fixture.LogFile(), 3);
  frame.show();
  frame.ShowPage(kPageLog);
  // The log is read after the page is shown, so events are processed before the header is checked.
  tolvan::testing::ProcessEventsFor(50);
  EXPECT_EQ(frame.log_view().header().text().toStdString(), "1 - 3 件目を表示中");
  frame.Forget();
  frame.close();
}

}  // namespace
}  // namespace tolvan::shell

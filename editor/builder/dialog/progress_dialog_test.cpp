// The Qt progress dialog (offscreen): never shown for work within the delay; shown after
// it with the texts a worker thread sets, handed over by queued calls; "中止" disables
// itself, sets the cancel event and leaves the dialog up until the work is done; Escape
// does the same; the dialog closes when the done event is set. And the builder behind the
// dialog: a quick build never shows it.
#include "editor/builder/dialog/progress_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <thread>

#include "driver/filter/testing/daemon_process.h"
#include "editor/builder/protect_rule_builder.h"
#include "editor/builder/rule_creation.h"
#include "editor/settings/protect_rule_editor.h"
#include "editor/settings/setting_manager.h"
#include "editor/templates/template_fixture_testing.h"
#include "tray/testing/offscreen_app.h"

namespace tolvan::builder {
namespace {

using namespace std::chrono_literals;

TEST(ProgressDialogTest, WorkWithinTheDelayNeverShowsTheDialog) {
  tolvan::testing::OffscreenApp();
  CProgressDialog dialog;
  // Work that ended before the delay ran out (here: before Run began).
  CSyncEvent cancel(true, false), done(true, false);
  std::thread worker([&] {
    dialog.SetHeading("完了");
    done.Set();
  });
  worker.join();
  dialog.Run(cancel, done, "自動設定を実行中です...", 300, true);
  EXPECT_FALSE(dialog.WasShown());
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_FALSE(cancel.IsSet());
}

TEST(ProgressDialogTest, SlowWorkShowsTheWorkersTextsAndClosesWhenDone) {
  tolvan::testing::OffscreenApp();
  CProgressDialog dialog;
  CSyncEvent cancel(true, false), done(true, false);
  std::thread worker([&] {
    dialog.SetHeading("フォルダを調査しています");
    for (int i = 0; i < 2000; ++i) dialog.SetDetail("検索中:/srv/" + std::to_string(i) + "/");
    std::this_thread::sleep_for(700ms);
    done.Set();
  });
  QString title, heading, detail;
  bool visible = false;
  QTimer::singleShot(500, [&] {
    // Regenerates docs/images/builder_progress.png when asked (run with
    // TOLVAN_SCREENSHOT_DIR=docs/images; the offscreen platform renders it).
    if (const char* dir = std::getenv("TOLVAN_SCREENSHOT_DIR")) {
      dialog.grab().save(QString::fromUtf8(dir) + "/builder_progress.png");
    }
    visible = dialog.isVisible();
    title = dialog.windowTitle();
    heading = dialog.HeadingText();
    detail = dialog.DetailText();
  });
  dialog.Run(cancel, done, "自動設定を実行中です...", 300, true);
  worker.join();
  EXPECT_TRUE(dialog.WasShown());
  EXPECT_TRUE(visible);
  EXPECT_EQ(title, QString::fromUtf8("自動設定を実行中です..."));
  EXPECT_EQ(heading, QString::fromUtf8("フォルダを調査しています"));
  EXPECT_EQ(detail, QString::fromUtf8("検索中:/srv/1999/"));
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_FALSE(cancel.IsSet());
}

TEST(ProgressDialogTest, CancelAndEscapeDisableTheButtonAndWaitForTheWorker) {
  tolvan::testing::OffscreenApp();
  for (bool escape : {false, true}) {
    CProgressDialog dialog;
    CSyncEvent cancel(true, false), done(true, false);
    std::thread worker([&] {
      while (cancel.Wait(20) != 1) {
      }
      std::this_thread::sleep_for(300ms);  // the worker finishes its step first
      done.Set();
    });
    bool visible_after_cancel = false, button_enabled = true, cancel_set = false;
    QTimer::singleShot(400, [&] {
      if (escape) {
        QTest::keyClick(&dialog, Qt::Key_Escape);
      } else {
        EXPECT_EQ(dialog.CancelButton()->text(), QString::fromUtf8("中止"));
        dialog.CancelButton()->click();
      }
      button_enabled = dialog.CancelButton()->isEnabled();
      cancel_set = cancel.IsSet();
      QTimer::singleShot(100, [&] { visible_after_cancel = dialog.isVisible(); });
    });
    dialog.Run(cancel, done, "自動設定を実行中です...", 300, true);
    worker.join();
    EXPECT_TRUE(cancel_set) << escape;
    EXPECT_FALSE(button_enabled) << escape;
    EXPECT_TRUE(visible_after_cancel) << escape;
    EXPECT_TRUE(done.IsSet());
    EXPECT_FALSE(dialog.isVisible());
  }
}

TEST(ProgressDialogTest, AQuickBuildBehindTheDialogNeverShowsIt) {
  tolvan::testing::OffscreenApp();
  tolvan::testing::TempRuntimeDir scratch;
  ASSERT_TRUE(tolvan::testing::WriteTemplateDocument(
      scratch.path() + "program/Template/LeakGuard/docs/Category.xml", "Category",
      {{"Name", "Docs"}}));
  ASSERT_TRUE(tolvan::testing::WriteTemplateDocument(
      scratch.path() + "program/Template/LeakGuard/docs/plain/Template.xml", "Template",
      {{"Name", "Plain"}, {"ProtectInfo::ProtectFileList::ProtectFileList_0000", "*.x"}}));
  CProtectRuleTemplateManager templates(scratch.path() + "program/");
  templates.Load();
  CSettingManager settings(nullptr, scratch.path() + "data/");
  CProgressDialog dialog;
  ProgramSources none;
  EXPECT_EQ(CreateRuleWithBuilder(settings, templates, "Plain", nullptr, false, dialog, none),
            "Plain");
  EXPECT_FALSE(dialog.WasShown());
}

TEST(ProgressDialogTest, TheEditorsBuildsGetTheDialogOnTheGuiThreadOnly) {
  tolvan::testing::OffscreenApp();
  UseProgressDialogs();
  std::unique_ptr<BuildProgress> here = MakeDefaultProgress();
  EXPECT_NE(dynamic_cast<CProgressDialog*>(here.get()), nullptr);
  std::unique_ptr<BuildProgress> elsewhere;
  std::thread other([&] { elsewhere = MakeDefaultProgress(); });
  other.join();
  EXPECT_EQ(dynamic_cast<CProgressDialog*>(elsewhere.get()), nullptr);
  here.reset();
  SetDefaultProgressFactory(nullptr);
}

}  // namespace
}  // namespace tolvan::builder

/*
 * Drives CLogView end to end against a real log file in a scratch folder. A CLogManager serves as
 * both reader and deleter, and the prompts record what they are given instead of blocking. The
 * tests cover paging and its beeps, column texts and icons, deleting after confirmation, failures
 * shown with their reasons, and deleting through a fake service control.
 */
#include "editor/logview/log_view.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <filesystem>
#include <fstream>

#include "common/pipe_commands.h"
#include "editor/logview/log_testing.h"
#include "editor/logview/log_texts.h"
#include "platform/scratch_folder_testing.h"
#include "tray/testing/fake_service_control.h"
#include "tray/testing/offscreen_app.h"

namespace tolvan::logview {
namespace {

class LogViewTest : public ::testing::Test {
 protected:
  std::string File() const { return scratch_.Path() + "/TolvanLog.log"; }
  std::string Header() { return view_.header().text().toStdString(); }
  std::string Cell(int row, int column) {
    return view_.model().index(row, column).data().toString().toStdString();
  }

  // The application exists before the first widget.
  struct AppFirst {
    AppFirst() { tolvan::testing::OffscreenApp(); }
  } app_;
  test_support::ScratchFolder scratch_{"tolvan_logview"};
  // Members are built in declaration order: first the application, then the folder, so File()
  // already has a path when the manager is given it, and the view comes last.
  CLogManager manager_{File()};
  testing::RecordingPrompts prompts_;
  CLogView view_{manager_, manager_, prompts_};
};

TEST_F(LogViewTest, MissingLogShowsZeroAndZeroAndNextBeeps) {
  view_.ReadPage();
  // A missing file reads as zero entries rather than an error, so no message is shown.
  EXPECT_EQ(Header(), "0 - 0 件目を表示中");
  EXPECT_EQ(view_.model().rowCount(), 0);
  EXPECT_TRUE(prompts_.shown.empty());
  // An empty page is not full and page 0 has no previous page, so this gives two beeps and the
  // page stays at 0.
  view_.OnButton(kButtonNext);
  view_.OnButton(kButtonPrevious);
  EXPECT_EQ(prompts_.beeps, 2);
  EXPECT_EQ(view_.pager().page(), 0);
}

TEST_F(LogViewTest, HundredTwentyEntriesInThreePages) {
  testing::WriteNumberedLog(File(), 120);
  view_.ReadPage();
  // Entries come newest first: page 0 holds 120 down to 71, page 1 holds 70 to 21, and page 2 the
  // last 20.
  EXPECT_EQ(Header(), "1 - 50 件目を表示中");
  EXPECT_EQ(view_.model().rowCount(), 50);
  EXPECT_EQ(Cell(0, 1), "entry 120");
  // The program and file columns show only the names, not the full paths that were written.
  EXPECT_EQ(Cell(0, 2), "prog120");
  EXPECT_EQ(Cell(0, 3), "file120.txt");
  EXPECT_EQ(Cell(49, 1), "entry 71");
  view_.OnButton(kButtonNext);
  EXPECT_EQ(Header(), "51 - 100 件目を表示中");
  EXPECT_EQ(Cell(0, 1), "entry 70");
  view_.OnButton(kButtonNext);
  EXPECT_EQ(Header(), "101 - 120 件目を表示中");
  EXPECT_EQ(view_.model().rowCount(), 20);
  EXPECT_EQ(Cell(19, 1), "entry 1");
  EXPECT_EQ(prompts_.beeps, 0);
  view_.OnButton(kButtonNext);
  EXPECT_EQ(prompts_.beeps, 1) << "the last page is not full";
  EXPECT_EQ(Header(), "101 - 120 件目を表示中");
  view_.OnButton(kButtonPrevious);
  EXPECT_EQ(Header(), "51 - 100 件目を表示中");
  // New entries shift the page; 更新 shows them.
  {
    std::ofstream out(File(), std::ios::binary | std::ios::app);
    out << testing::NumberedRecord(121);
  }
  view_.OnButton(kButtonRefresh);
  // Entry 121 is added above the rest, so skipping 50 now starts one entry older: page 1 begins
  // with 71 instead of 70.
  EXPECT_EQ(Cell(0, 1), "entry 71");
}

TEST_F(LogViewTest, ColumnsAndIcons) {
  {
    std::ofstream out(File(), std::ios::binary);
    out << testing::NumberedRecord(1, "SetAcceptRule") << testing::NumberedRecord(2, "ErrorLog");
  }
  view_.ReadPage();
  ASSERT_EQ(view_.model().columnCount(), 7);
  EXPECT_EQ(view_.model().headerData(0, Qt::Horizontal, Qt::DisplayRole).toString().toStdString(), "発生日時");
  EXPECT_EQ(view_.model().headerData(6, Qt::Horizontal, Qt::DisplayRole).toString().toStdString(),
            "ファイル／レジストリ パス");
  EXPECT_EQ(view_.list().columnWidth(5), 500);
  // Row 0 is the ErrorLog record, written last and so shown first, and it names the system-error
  // rule.
  EXPECT_EQ(Cell(0, 4), "<システムエラー>");
  // Its kind under UserRole is 4, and the SetAcceptRule row's kind is 0.
  EXPECT_EQ(view_.model().index(0, 0).data(Qt::UserRole).toInt(), 4);
  EXPECT_EQ(view_.model().index(1, 0).data(Qt::UserRole).toInt(), 0);
  EXPECT_EQ(view_.list().selectionBehavior(), QAbstractItemView::SelectRows);
}

TEST_F(LogViewTest, DeleteAsksThenEmptiesThePage) {
  testing::WriteNumberedLog(File(), 3);
  // A rotated file beside the log must be deleted along with it.
  std::ofstream(File() + ".1") << testing::NumberedRecord(0);
  view_.ReadPage();
  prompts_.answer = false;
  view_.OnButton(kButtonDelete);
  // A cancelled confirmation is asked once and leaves the file in place.
  ASSERT_EQ(prompts_.asked.size(), 1u);
  EXPECT_EQ(prompts_.asked[0], "全てのログを削除|全てのログを削除してよろしいですか？");
  EXPECT_TRUE(std::filesystem::exists(File()));
  prompts_.answer = true;
  view_.OnButton(kButtonDelete);
  EXPECT_FALSE(std::filesystem::exists(File()));
  EXPECT_FALSE(std::filesystem::exists(File() + ".1"));
  EXPECT_EQ(Header(), "0 - 0 件目を表示中");
  EXPECT_TRUE(prompts_.shown.empty());
}

TEST_F(LogViewTest, LogThatCannotBeDeletedIsReportedWithItsReason) {
  // A folder in the file's place cannot be unlinked: the reason is shown, not swallowed.
  std::filesystem::create_directories(File());
  view_.OnButton(kButtonDelete);
  ASSERT_EQ(prompts_.shown.size(), 2u);  // the delete error, then the read error
  // The delete error names the path, followed by a colon and the reason.
  EXPECT_EQ(prompts_.shown[0].rfind("ログ削除エラー|ログファイルを削除できませんでした。\r\n" + File() + ": ", 0), 0u)
      << prompts_.shown[0];
  // The reread then fails on the folder too, so a second message follows.
  EXPECT_EQ(prompts_.shown[1].rfind("ログ読み込みエラー|", 0), 0u) << prompts_.shown[1];
}

// The service's log: "削除" asks the service; a refusal is said in the client's words under
// "ログ削除エラー", and after a success the page is read again.
TEST_F(LogViewTest, DeleteThroughTheServiceShowsARefusalAndReadsThePageAfterASuccess) {
  tolvan::testing::FakeServiceControl service;
  manager_.SetServiceControl(&service);
  testing::WriteNumberedLog(File(), 3);
  view_.ReadPage();
  service.fail_with = "サービスはアクセスを拒否しました";
  // The fake answers with this text and code, and the view shows the text exactly, as the whole
  // message.
  service.fail_code = kErrorAccessDenied;
  view_.OnButton(kButtonDelete);
  ASSERT_EQ(prompts_.shown.size(), 1u);
  EXPECT_EQ(prompts_.shown[0], "ログ削除エラー|サービスはアクセスを拒否しました");
  EXPECT_TRUE(std::filesystem::exists(File())) << "a refusal leaves the log to the service";

  // The stand-in service empties nothing; the entries written meanwhile show that the page
  // was read again.
  service.fail_with.clear();
  std::ofstream(File(), std::ios::app | std::ios::binary) << testing::NumberedRecord(4);
  view_.OnButton(kButtonDelete);
  // Both presses went to the service, so the editor itself deleted nothing.
  EXPECT_EQ(service.calls, (std::vector<std::string>{"DeleteLog", "DeleteLog"}));
  EXPECT_EQ(prompts_.shown.size(), 1u);
  EXPECT_EQ(Header(), "1 - 4 件目を表示中");
}

TEST_F(LogViewTest, UnreadableLogIsReportedNotShownEmpty) {
  if (geteuid() == 0) {
    // Root reads any file; a log in a folder that is a file stands in for the refusal.
    CLogManager broken(File() + "/inside");
    std::ofstream(File()) << "x";
    CLogView view(broken, broken, prompts_);
    view.ReadPage();
  } else {
    testing::WriteNumberedLog(File(), 1);
    // Mode 0 denies the owner too, so a non-root user's open fails instead of finding the file
    // missing.
    chmod(File().c_str(), 0);
    view_.ReadPage();
  }
  ASSERT_EQ(prompts_.shown.size(), 1u);
  // Either way the read error is shown once, with its prefix, rather than the page being left
  // silently empty.
  EXPECT_EQ(prompts_.shown[0].rfind("ログ読み込みエラー|ログファイルを読み込めませんでした。\r\n", 0), 0u);
}

}  // namespace
}  // namespace tolvan::logview

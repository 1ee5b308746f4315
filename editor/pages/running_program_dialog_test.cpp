// The running-program picker over a scripted source (offscreen): columns, check boxes,
// the refresh that keeps ended programs, "追加" into the target list with its messages, and
// the note on what the desktop lets it see. Also the /proc reading it stands on and the
// accept page's executable filter.
#include "editor/pages/running_program_dialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QScrollBar>
#include <QTimer>
#include <QTreeWidget>
#include <fstream>

#include "common/workspace.h"
#include "editor/pages/executable_file_dialog.h"
#include "editor/pages/rule_page_fixture_testing.h"
#include "editor/pages/shown_text.h"
#include "platform/running_processes.h"
#include "platform/scratch_folder_testing.h"
#include "tray/testing/offscreen_app.h"

namespace tolvan::pages {
namespace {

// Reads through pointers, so the test can change the fixture's `processes_` and `windows_` after
// the picker is built, and the next refresh sees the new contents. Those vectors must outlive the
// picker, which fixture members do.
struct ScriptedSource : RunningProgramSource {
  std::vector<RunningProcess> Processes() override { return *processes; }
  std::vector<DesktopWindow> Windows() override { return *windows; }
  platform::WindowListSource WindowSource() const override { return source; }
  std::vector<RunningProcess>* processes;
  std::vector<DesktopWindow>* windows;
  platform::WindowListSource source = platform::WindowListSource::kX11;
};

class RunningPickerTest : public ::testing::Test {
 protected:
  // The offscreen application must exist before any widget is built.
  void SetUp() override { tolvan::testing::OffscreenApp(); }
  // `source` only chooses which note about the desktop's window list the picker shows.
  std::unique_ptr<CRunningProgramSelect> Make(
      platform::WindowListSource source = platform::WindowListSource::kX11) {
    auto scripted = std::make_unique<ScriptedSource>();
    scripted->processes = &processes_;
    scripted->windows = &windows_;
    scripted->source = source;
    return std::make_unique<CRunningProgramSelect>(list_, messages_, std::move(scripted));
  }
  // Joins columns 0, 2 and 3 (name, state and window title) with '|', skipping the path column, in
  // the order the rows stand.
  std::vector<std::string> Rows(const CRunningProgramSelect& picker) {
    std::vector<std::string> rows;
    for (int i = 0; i < picker.programs()->topLevelItemCount(); ++i) {
      QTreeWidgetItem* item = picker.programs()->topLevelItem(i);
      rows.push_back((item->text(0) + "|" + item->text(2) + "|" + item->text(3)).toStdString());
    }
    return rows;
  }

  CWorkspace document_{""};
  // The target of "追加": the "AcceptProgramList" under "Rule" of an empty workspace.
  CWorkspaceStringList list_{document_.GetAccess("Rule"), "AcceptProgramList"};
  testing::FakeMessages messages_;
  // cron has no window, so it is resident. gedit (pid 2) has the one window below.
  std::vector<RunningProcess> processes_{{1, "/usr/sbin/cron"}, {2, "/usr/bin/gedit"}};
  std::vector<DesktopWindow> windows_{{2, "メモ - gedit"}};
};

TEST_F(RunningPickerTest, ColumnsCheckBoxesAndRefresh) {
  auto picker = Make();
  EXPECT_EQ(picker->windowTitle().toStdString(), "実行中のプログラムを追加");
  QTreeWidgetItem* header = picker->programs()->headerItem();
  EXPECT_EQ(header->text(0).toStdString(), "プログラム名");
  EXPECT_EQ(header->text(1).toStdString(), "プログラムパス");
  EXPECT_EQ(header->text(2).toStdString(), "状態");
  EXPECT_EQ(header->text(3).toStdString(), "表示中のウインドウ(一部)");
  EXPECT_EQ(picker->show_ended()->text().toStdString(), "終了したプログラムを表示");
  EXPECT_TRUE(picker->show_ended()->isChecked());
  EXPECT_EQ(picker->show_resident()->text().toStdString(), "常駐プログラムを表示");
  EXPECT_FALSE(picker->show_resident()->isChecked());
  EXPECT_EQ(picker->timer()->interval(), 1000);
  EXPECT_TRUE(picker->timer()->isActive());
  EXPECT_TRUE(picker->window_note()->isHidden());
  // cron is missing because "常駐プログラムを表示" starts unchecked.
  EXPECT_EQ(Rows(*picker), std::vector<std::string>{"gedit|実行中|メモ - gedit"});
  picker->show_resident()->setChecked(true);
  EXPECT_EQ(Rows(*picker), (std::vector<std::string>{"cron|実行中|", "gedit|実行中|メモ - gedit"}));
  // gedit ends; the timer's refresh keeps it as ended.
  processes_ = {{1, "/usr/sbin/cron"}};
  windows_.clear();
  // 1300 ms is longer than the 1000 ms interval, so at least one timer refresh runs.
  tolvan::testing::ProcessEventsFor(1300);
  // The ended gedit keeps the last title it was seen with.
  EXPECT_EQ(Rows(*picker), (std::vector<std::string>{"cron|実行中|", "gedit|終了|メモ - gedit"}));
  picker->show_ended()->setChecked(false);
  EXPECT_EQ(Rows(*picker), std::vector<std::string>{"cron|実行中|"});
}

TEST_F(RunningPickerTest, AddReportsAddedAndAlreadyAdded) {
  auto picker = Make();
  // With nothing selected, "追加" only beeps and shows no message.
  picker->OnAdd();
  EXPECT_EQ(messages_.beeps, 1);
  picker->programs()->topLevelItem(0)->setSelected(true);
  picker->OnAdd();
  picker->Refresh();  // the selection survives a refresh
  // The same row added a second time gives the warning instead of the information message.
  picker->OnAdd();
  EXPECT_EQ(messages_.shown,
            (std::vector<std::string>{"info|プログラムの追加|プログラムを追加しました。",
                                      "warn|プログラムの追加|プログラムはすでに追加されています。"}));
  picker->show_resident()->setChecked(true);
  picker->programs()->selectAll();
  // Both rows are selected: cron is new and gedit is already in the list, so the message counts 1
  // added and 1 present.
  picker->OnAdd();
  EXPECT_EQ(messages_.shown.back(),
            "info|プログラムの追加|1 個のプログラムを追加しました。\r\n1 個のプログラムは、すでに追加されています。");
  std::vector<std::string> all;
  list_.GetAll(all);
  // gedit comes first because it was appended by the earlier "追加".
  EXPECT_EQ(all, (std::vector<std::string>{"/usr/bin/gedit", "/usr/sbin/cron"}));
}

TEST_F(RunningPickerTest, APathThatIsNotUtf8IsKeptAsItsBytes) {
  // 0xFF and 0xFE are not valid UTF-8, so the row's QString text would not give these bytes back.
  // Expecting exactly `odd` in the list covers that.
  const std::string odd = "/opt/\xff\xfe/tool";
  processes_ = {{3, odd}};
  windows_ = {{3, "tool"}};
  auto picker = Make();
  QTreeWidgetItem* row = picker->programs()->topLevelItem(0);
  ASSERT_NE(row, nullptr);
  picker->Refresh();
  EXPECT_EQ(picker->programs()->topLevelItem(0), row) << "the same program: the row stays";
  row->setSelected(true);
  picker->OnAdd();
  std::vector<std::string> all;
  list_.GetAll(all);
  EXPECT_EQ(all, std::vector<std::string>{odd});
}

// The list is refreshed every second; the administrator looking for a program in a long
// list keeps the row, the selection and the place scrolled to.
TEST_F(RunningPickerTest, RefreshKeepsThePlaceInALongList) {
  processes_.clear();
  windows_.clear();
  // Every program has a window, so all 400 are listed while resident programs are hidden.
  for (uint32_t i = 0; i < 400; ++i) {
    processes_.push_back({100 + i, "/opt/p/prog" + std::to_string(i)});
    windows_.push_back({100 + i, "window " + std::to_string(i)});
  }
  auto picker = Make();
  picker->resize(600, 300);
  // The picker is shown and given a size so the tree gets a viewport and a real scroll range
  // before the place is taken.
  picker->show();
  tolvan::testing::ProcessEventsFor(50);
  QTreeWidget* list = picker->programs();
  ASSERT_EQ(list->topLevelItemCount(), 400);
  QTreeWidgetItem* middle = list->topLevelItem(200);
  list->setCurrentItem(middle);
  list->topLevelItem(210)->setSelected(true);
  list->scrollToItem(middle, QAbstractItemView::PositionAtTop);
  const int place = list->verticalScrollBar()->value();
  // A value above 0 proves the list really scrolled, so keeping the place is a real check.
  ASSERT_GT(place, 0);

  // A window title changes: the row is updated where it stands.
  windows_[200].title = "変わったタイトル";
  tolvan::testing::ProcessEventsFor(1300);  // the timer's refresh
  // The same item pointer means the row was updated in place, not rebuilt.
  EXPECT_EQ(list->topLevelItem(200), middle);
  EXPECT_EQ(middle->text(3).toStdString(), "変わったタイトル");
  EXPECT_EQ(list->verticalScrollBar()->value(), place);

  // The first program ends (hidden while "終了したプログラムを表示" is off) and a new one
  // starts: the list is made again, in the same place.
  picker->show_ended()->setChecked(false);
  // prog0 ends and, with ended programs hidden, drops out; a new program takes its count. So there
  // are still 400 rows, but different ones, and the current row, the selection and the scroll
  // place have to come back by path.
  processes_.erase(processes_.begin());
  windows_.erase(windows_.begin());
  processes_.push_back({999, "/opt/p/new"});
  windows_.push_back({999, "new"});
  picker->Refresh();
  ASSERT_EQ(list->topLevelItemCount(), 400);
  EXPECT_EQ(list->topLevelItem(0)->text(1).toStdString(), "/opt/p/prog1");
  // The new program comes last, in order of first sight.
  EXPECT_EQ(list->topLevelItem(399)->text(1).toStdString(), "/opt/p/new");
  ASSERT_NE(list->currentItem(), nullptr);
  EXPECT_EQ(list->currentItem()->text(1).toStdString(), "/opt/p/prog200");
  std::vector<std::string> selected;
  for (QTreeWidgetItem* item : list->selectedItems()) selected.push_back(item->text(1).toStdString());
  // The order of selectedItems is not fixed, so the paths are sorted before comparing.
  std::sort(selected.begin(), selected.end());
  EXPECT_EQ(selected, (std::vector<std::string>{"/opt/p/prog200", "/opt/p/prog210"}));
  EXPECT_EQ(list->verticalScrollBar()->value(), place);
}

// Any user names their windows: a title of a million characters is shown cut.
TEST_F(RunningPickerTest, OverlongWindowTitleIsCut) {
  // pid 2 is gedit. The expected size is 4096 kept characters plus the "…" after them.
  windows_ = {{2, std::string(1000000, 'w')}};
  auto picker = Make();
  ASSERT_EQ(picker->programs()->topLevelItemCount(), 1);
  QString shown = picker->programs()->topLevelItem(0)->text(3);
  EXPECT_EQ(shown.size(), kLongestShownLine + 1);
  windows_ = {{2, std::string(2000000, 'v')}};
  picker->Refresh();
  EXPECT_EQ(picker->programs()->topLevelItem(0)->text(3).size(), kLongestShownLine + 1);
  // A leading 'v' shows the refresh replaced the old cut title rather than keeping it.
  EXPECT_EQ(picker->programs()->topLevelItem(0)->text(3).front(), QLatin1Char('v'));
}

TEST_F(RunningPickerTest, SaysWhatADesktopWithoutX11Shows) {
  // Under kXwayland the note is shown with the Wayland text; under kNone it says only processes
  // are listed.
  auto wayland = Make(platform::WindowListSource::kXwayland);
  EXPECT_FALSE(wayland->window_note()->isHidden());
  EXPECT_EQ(wayland->window_note()->text().toStdString(),
            "Wayland のデスクトップでは、X11 で動作するプログラムのウインドウのみ表示されます。");
  auto none = Make(platform::WindowListSource::kNone);
  EXPECT_EQ(none->window_note()->text().toStdString(),
            "このデスクトップからはウインドウの一覧を取得できないため、プロセスのみ表示しています。");
}

TEST(RunningProcesses, ListsThisProcessAndSkipsWhatCannotBeRead) {
  char self[4096];
  // The real /proc is read, and this test process must appear with the same path as its own
  // /proc/self/exe.
  ssize_t length = readlink("/proc/self/exe", self, sizeof(self));
  ASSERT_GT(length, 0);
  bool found = false;
  for (const platform::ProcessProgram& program : platform::ListProcessPrograms()) {
    found = found || (program.pid == static_cast<uint32_t>(getpid()) &&
                      program.program_path == std::string(self, static_cast<size_t>(length)));
  }
  EXPECT_TRUE(found);
  // In the made-up /proc, only "42" has an exe link. Neither "self" nor "99999999999" (no link,
  // and a number past 32 bits) is listed.
  test_support::ScratchFolder fake("fake_proc");
  std::filesystem::create_directories(fake.Path() + "/42");
  std::filesystem::create_directories(fake.Path() + "/self");
  std::filesystem::create_directories(fake.Path() + "/99999999999");
  std::filesystem::create_symlink("/usr/bin/env", fake.Path() + "/42/exe");
  std::vector<platform::ProcessProgram> listed = platform::ListProcessPrograms(fake.Path());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].pid, 42u);
  EXPECT_EQ(listed[0].program_path, "/usr/bin/env");
  // A folder that does not exist gives an empty list, not an error.
  EXPECT_TRUE(platform::ListProcessPrograms(fake.Path() + "/missing").empty());
}

TEST(ExecutableFilter, ExecuteBitDecides) {
  test_support::ScratchFolder folder("exec_filter");
  std::string program = folder.Path() + "/tool";
  std::string text = folder.Path() + "/notes.txt";
  std::ofstream(program) << "#!/bin/sh\n";
  std::ofstream(text) << "x";
  chmod(program.c_str(), 0750);
  chmod(text.c_str(), 0640);
  EXPECT_TRUE(ShownAsExecutable(QFileInfo(QString::fromStdString(program))));
  EXPECT_FALSE(ShownAsExecutable(QFileInfo(QString::fromStdString(text))));
  // A folder passes the filter too; a path that does not exist does not.
  EXPECT_TRUE(ShownAsExecutable(QFileInfo(QString::fromStdString(folder.Path()))));
  EXPECT_FALSE(ShownAsExecutable(QFileInfo(QString::fromStdString(folder.Path() + "/none"))));
  tolvan::testing::OffscreenApp();
  std::unique_ptr<QFileDialog> dialog(MakeExecutableFileDialog(nullptr));
  // Both filters use the pattern "*", so only the proxy tells them apart.
  EXPECT_EQ(dialog->nameFilters(), (QStringList{QStringLiteral("実行ファイル (*)"),
                                                QStringLiteral("全てのファイル (*)")}));
  EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
  auto* proxy = dialog->findChild<ExecutableFilterProxy*>();
  ASSERT_NE(proxy, nullptr);
  EXPECT_TRUE(proxy->ExecutablesOnly());
  dialog->selectNameFilter(QStringLiteral("全てのファイル (*)"));
  // selectNameFilter does not emit filterSelected; the signal a user's choice would bring is
  // emitted by hand so the proxy reacts.
  emit dialog->filterSelected(QStringLiteral("全てのファイル (*)"));
  EXPECT_FALSE(proxy->ExecutablesOnly());
}

}  // namespace
}  // namespace tolvan::pages

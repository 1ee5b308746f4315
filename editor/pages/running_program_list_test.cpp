// The running-program picker's list and its "追加" counting and messages.
#include "editor/pages/running_program_list.h"

#include <gtest/gtest.h>

#include "common/workspace.h"

namespace tolvan::pages {
namespace {

// Each item becomes "path|title|" followed by R (running) or E (ended), plus r when it is
// resident.
std::vector<std::string> Shown(const CRunningProcessFinder& finder, bool ended, bool resident) {
  std::vector<std::string> shown;
  for (const RunningProgramItem* item : finder.Visible(ended, resident)) {
    shown.push_back(item->path + "|" + item->window_text + "|" + (item->running ? "R" : "E") +
                    (item->resident ? "r" : ""));
  }
  return shown;
}

TEST(RunningProcessFinder, ProcessesWindowsAndEndedPrograms) {
  CRunningProcessFinder finder;
  // "/usr/bin/GEDIT" folds into gedit's item, and the empty path of pid 13 is skipped. cron stays
  // resident: its untitled window, its "Program Manager" window and the window of pid 99 (no such
  // process) are all ignored.
  finder.Refresh({{10, "/usr/bin/gedit"}, {11, "/usr/bin/GEDIT"}, {12, "/usr/sbin/cron"},
                  {13, ""}},
                 {{10, "文書 - gedit"}, {12, ""}, {99, "no process"}, {12, "Program Manager"}});
  EXPECT_EQ(Shown(finder, true, true),
            (std::vector<std::string>{"/usr/bin/gedit|文書 - gedit|R", "/usr/sbin/cron||Rr"}));
  EXPECT_EQ(Shown(finder, true, false),
            std::vector<std::string>{"/usr/bin/gedit|文書 - gedit|R"});
  // gedit ends; it stays listed as ended while "終了したプログラムを表示" is on.
  finder.Refresh({{12, "/usr/sbin/cron"}}, {});
  EXPECT_EQ(Shown(finder, true, false), std::vector<std::string>{"/usr/bin/gedit|文書 - gedit|E"});
  EXPECT_TRUE(Shown(finder, false, false).empty());
  EXPECT_EQ(Shown(finder, false, true), std::vector<std::string>{"/usr/sbin/cron||Rr"});
}

// Thousands of programs (any user can start them under as many names): each is one
// item, paths that differ only in case are one program, and a refresh finds every item
// again rather than adding it twice.
TEST(RunningProcessFinder, ThousandsOfPrograms) {
  CRunningProcessFinder finder;
  std::vector<RunningProcess> processes;
  std::vector<DesktopWindow> windows;
  // Every 1000th program also runs under an upper-case spelling. Both spellings must land in one
  // item, and the second refresh must add nothing.
  for (uint32_t i = 0; i < 20000; ++i) {
    std::string path = "/home/eve/bin/Prog" + std::to_string(i);
    processes.push_back({i, path});
    if (i % 2 == 0) windows.push_back({i, "w" + std::to_string(i)});
    if (i % 1000 == 0) processes.push_back({100000 + i, "/HOME/EVE/BIN/PROG" + std::to_string(i)});
  }
  finder.Refresh(processes, windows);
  finder.Refresh(processes, windows);
  ASSERT_EQ(finder.Items().size(), 20000u);
  EXPECT_EQ(finder.Items()[4].path, "/home/eve/bin/Prog4");
  EXPECT_EQ(finder.Items()[4].window_text, "w4");
  EXPECT_FALSE(finder.Items()[4].resident);
  EXPECT_TRUE(finder.Items()[5].resident);
  // Only the 10000 even-numbered programs have windows; the others are resident and hidden here.
  EXPECT_EQ(finder.Visible(true, false).size(), 10000u);
  // The look-up ignores case, so the item keeps its first spelling "Prog3" and is now the one
  // running program, with no window, so resident.
  finder.Refresh({{1, "/home/eve/bin/prog3"}}, {});
  EXPECT_EQ(finder.Visible(false, true).size(), 1u);
  EXPECT_EQ(finder.Visible(false, true).front()->path, "/home/eve/bin/Prog3");
}

TEST(RunningProcessFinder, AddingTwiceReportsAlreadyAdded) {
  CWorkspace document("");
  CWorkspaceStringList list(document.GetAccess("Rule"), "AcceptProgramList");
  bool warning = true;
  AddProgramsResult first = AddPrograms(list, {"/usr/bin/gedit"});
  EXPECT_EQ(AddProgramsMessage(first, 1, &warning), "プログラムを追加しました。");
  EXPECT_FALSE(warning);
  // The same path in other case counts as present.
  AddProgramsResult again = AddPrograms(list, {"/USR/bin/gedit"});
  EXPECT_EQ(AddProgramsMessage(again, 1, &warning), "プログラムはすでに追加されています。");
  EXPECT_TRUE(warning);
  AddProgramsResult several = AddPrograms(list, {"/usr/bin/gedit", "/a", "/b"});
  EXPECT_EQ(AddProgramsMessage(several, 3, &warning),
            "2 個のプログラムを追加しました。\r\n1 個のプログラムは、すでに追加されています。");
  EXPECT_FALSE(warning);
  AddProgramsResult none_present = AddPrograms(list, {"/c", "/d"});
  EXPECT_EQ(AddProgramsMessage(none_present, 2, &warning), "2 個のプログラムを追加しました。");
  // Five paths in all: gedit, /a, /b, /c and /d.
  EXPECT_EQ(list.GetCount(), 5);
}

}  // namespace
}  // namespace tolvan::pages

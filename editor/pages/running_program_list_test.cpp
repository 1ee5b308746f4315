// The running-program picker's list and its "追加" counting and messages.
#include "editor/pages/running_program_list.h"

#include <gtest/gtest.h>

#include "common/workspace.h"

namespace tolvan::pages {
namespace {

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

TEST(RunningProcessFinder, AddingTwiceReportsAlreadyAdded) {
  CWorkspace document("");
  CWorkspaceStringList list(document.GetAccess("Rule"), "AcceptProgramList");
  bool warning = true;
  AddProgramsResult first = AddPrograms(list, {"/usr/bin/gedit"});
  EXPECT_EQ(AddProgramsMessage(first, 1, &warning), "プログラムを追加しました。");
  EXPECT_FALSE(warning);
  AddProgramsResult again = AddPrograms(list, {"/USR/bin/gedit"});
  EXPECT_EQ(AddProgramsMessage(again, 1, &warning), "プログラムはすでに追加されています。");
  EXPECT_TRUE(warning);
  AddProgramsResult several = AddPrograms(list, {"/usr/bin/gedit", "/a", "/b"});
  EXPECT_EQ(AddProgramsMessage(several, 3, &warning),
            "2 個のプログラムを追加しました。\r\n1 個のプログラムは、すでに追加されています。");
  EXPECT_FALSE(warning);
  AddProgramsResult none_present = AddPrograms(list, {"/c", "/d"});
  EXPECT_EQ(AddProgramsMessage(none_present, 2, &warning), "2 個のプログラムを追加しました。");
  EXPECT_EQ(list.GetCount(), 5);
}

}  // namespace
}  // namespace tolvan::pages

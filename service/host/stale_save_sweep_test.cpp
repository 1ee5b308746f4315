/*
 * Checks the name parser against a table of near-misses, then sweeps a mkdtemp folder holding
 * files of a reaped child, of this process and of its parent. Only the child's and this process's
 * files may go. The correct file, a non-matching name and a folder with a matching name stay.
 */
#include "service/host/stale_save_sweep.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace tolvan {
namespace {

TEST(StaleSaveSweep, OnlyTheExactTemporaryNameCounts) {
  struct Case {
    const char* name;
    int pid;
  };
  // Each name is paired with the pid it should yield, or 0 when it must not count as a temporary
  // file.
  const Case cases[] = {
      {"Setting.xml.tmp-123-0", 123},
      {"Setting.xml.tmp-4194304-17", 4194304},
      {"Setting.xml", 0},
      {"Setting.xml.tmp-123", 0},
      {"Setting.xml.tmp-123-", 0},
      {"Setting.xml.tmp--1", 0},
      {"Setting.xml.tmp-0-1", 0},
      {"Setting.xml.tmp-012-1", 0},
      {"Setting.xml.tmp-12a-1", 0},
      {"Setting.xml.tmp-12-1x", 0},
      {"Setting.xml.tmp-12-1-2", 0},
      {"Setting.xml.tmp-99999999999-1", 0},
      {"Other.xml.tmp-123-0", 0},
      {"xSetting.xml.tmp-123-0", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(StaleSaveWriter(c.name, "Setting.xml"), c.pid) << c.name;
}

TEST(StaleSaveSweep, RemovesFilesOfDeadWritersOnly) {
  char pattern[] = "/tmp/tolvan-sweep-XXXXXX";
  const std::string folder = std::string(mkdtemp(pattern)) + "/";
  // A writer that has ended: a child that exited and was reaped.
  pid_t dead = fork();
  if (dead == 0) _exit(0);
  waitpid(dead, nullptr, 0);
  const std::string stale = "Setting.xml.tmp-" + std::to_string(dead) + "-3";
  const std::string own = "Setting.xml.tmp-" + std::to_string(getpid()) + "-0";
  // The parent is alive, so its file must stay.
  const std::string live = "Setting.xml.tmp-" + std::to_string(getppid()) + "-0";
  for (const std::string& name : {stale, own, live, std::string("Setting.xml"),
                                  std::string("Setting.xml.tmp-x")}) {
    std::ofstream(folder + name) << "x";
  }
  // A folder of that name is not a save's file.
  const std::string folder_name = "Setting.xml.tmp-" + std::to_string(dead) + "-4";
  // This name matches the pattern with the dead pid, but it is a folder, so the sweep keeps it.
  mkdir((folder + folder_name).c_str(), 0755);

  std::vector<std::string> removed = SweepStaleSaves(folder, "Setting.xml");
  // readdir order is not fixed, so both lists are sorted before comparing.
  std::sort(removed.begin(), removed.end());
  std::vector<std::string> expected = {stale, own};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(removed, expected);
  for (const std::string& kept : {live, std::string("Setting.xml"), std::string("Setting.xml.tmp-x"), folder_name}) {
    EXPECT_TRUE(std::filesystem::exists(folder + kept)) << kept;
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tolvan

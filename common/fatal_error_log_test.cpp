/*
 * Tests of the fatal-error report, each run against its own scratch folder through
 * ScopedFatalErrorFolder, which sends every later report there and restores the program folder
 * when it goes out of scope. They check the path, that each report replaces the whole file with
 * one line, that a symbolic link or FIFO under the name is replaced and not written through, that
 * no helper files remain, that a missing folder yields -1, and that concurrent writers leave one
 * intact line.
 */
#include "common/fatal_error_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <iterator>
#include <unistd.h>
#include <vector>

#include "common/fatal_error_log_testing.h"

namespace tolvan {
namespace {

TEST(FatalErrorLog, DefaultsToTheProgramFolder) {
  SetFatalErrorFolder("");
  std::string path = FatalErrorLogPath();
  // Longer than the bare name, so a folder part precedes it.
  ASSERT_GT(path.size(), std::string(kFatalErrorLogName).size());
  EXPECT_EQ(path.substr(path.rfind('/') + 1), "FatalError.log");
  EXPECT_EQ(path.substr(0, path.rfind('/') + 1), FatalErrorFolder());
}

TEST(FatalErrorLog, EachReportReplacesTheFileWithOneLine) {
  test_support::ScopedFatalErrorFolder scratch;
  ASSERT_EQ(WriteFatalError("ns::First", "one"), 0);
  ASSERT_EQ(WriteFatalError("ns::Second", "二つ目"), 0);
  EXPECT_EQ(scratch.ReadLog(), "ns::Second : 二つ目\n");
}

TEST(FatalErrorLog, ReplacesASymbolicLinkInsteadOfFollowingIt) {
  test_support::ScopedFatalErrorFolder scratch;
  std::string victim = scratch.folder() + "victim";
  { std::ofstream(victim) << "keep me"; }
  // The log name now points at victim; a report that followed the link would overwrite "keep me".
  ASSERT_EQ(symlink(victim.c_str(), scratch.log_path().c_str()), 0);
  EXPECT_EQ(WriteFatalError("T", "m"), 0);
  std::ifstream in(victim);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "keep me");
  struct stat st {};
  ASSERT_EQ(lstat(scratch.log_path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(scratch.ReadLog(), "T : m\n");
}

TEST(FatalErrorLog, AFifoUnderTheNameDoesNotHangTheReport) {
  test_support::ScopedFatalErrorFolder scratch;
  // Opening a FIFO for writing blocks until a reader appears, so a report that returns 0 here
  // replaced the name instead of opening it.
  ASSERT_EQ(mkfifo(scratch.log_path().c_str(), 0600), 0);
  EXPECT_EQ(WriteFatalError("T", "m"), 0);
  EXPECT_EQ(scratch.ReadLog(), "T : m\n");
}

TEST(FatalErrorLog, LeavesNoTemporaryFilesBehind) {
  test_support::ScopedFatalErrorFolder scratch;
  ASSERT_EQ(WriteFatalError("T", "m"), 0);
  auto entries = std::distance(std::filesystem::directory_iterator(scratch.folder()),
                               std::filesystem::directory_iterator());
  // Only the log itself remains: no other name used while replacing it is left in the folder.
  EXPECT_EQ(entries, 1);
}

TEST(FatalErrorLog, AMissingFolderIsAFailureNotACrash) {
  test_support::ScopedFatalErrorFolder scratch;
  SetFatalErrorFolder(scratch.folder() + "no/such/folder");
  EXPECT_EQ(WriteFatalError("T", "m"), -1);
}

TEST(FatalErrorLog, ConcurrentReportsLeaveOneWholeLine) {
  test_support::ScopedFatalErrorFolder scratch;
  std::set<std::string> possible;
  std::vector<std::thread> writers;
  // Eight writers with distinct letters and lengths (200 to 207), so a torn or mixed write matches
  // none of the possible lines.
  for (int i = 0; i < 8; ++i) {
    std::string type = "Worker" + std::to_string(i);
    std::string message(200 + i, static_cast<char>('a' + i));
    possible.insert(type + " : " + message + "\n");
    writers.emplace_back([type, message] {
      for (int n = 0; n < 5; ++n) WriteFatalError(type, message);
    });
  }
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(possible.count(scratch.ReadLog()), 1u);
}

}  // namespace
}  // namespace tolvan

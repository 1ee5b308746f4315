// GuardTest's check on files of every kind: it never changes a file, never hangs on a pipe
// and says plainly when it cannot test. The refused open (EPERM) comes from the real filter
// in the tray's end-to-end test.
#include "tray/guard/guard_probe.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/scratch_folder_testing.h"

namespace tolvan::guard {
namespace {

std::string Contents(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(GuardProbe, EachKindOfTargetGetsItsResult) {
  test_support::ScratchFolder folder("guard_probe");
  ASSERT_FALSE(folder.Path().empty());
  const std::string base = folder.Path() + "/";
  std::ofstream(base + "plan.txt") << "numbers\n";
  std::filesystem::create_symlink(base + "plan.txt", base + "link");
  std::filesystem::create_directory(base + "folder");
  ASSERT_EQ(mkfifo((base + "pipe").c_str(), 0600), 0);

  struct Case {
    std::string path;
    ProbeResult result;
    int exit_code;
    std::string report_start;
  } cases[] = {
      {base + "plan.txt", ProbeResult::kOpened, 1, "保護されていません: "},
      {base + "link", ProbeResult::kOpened, 1, "保護されていません: "},
      {base + "missing", ProbeResult::kNotAFile, 2, "テストできません: "},
      {base + "folder", ProbeResult::kNotAFile, 2, "テストできません: "},
      {base + "pipe", ProbeResult::kNotAFile, 2, "テストできません: "},  // no reader: no hang
      {"", ProbeResult::kNotAFile, 2, "テストできません: "},
      {"/dev/null", ProbeResult::kNotAFile, 2, "テストできません: "},  // a device is not opened
  };
  for (const Case& c : cases) {
    Probe probe = ProbeWriteAccess(c.path);
    EXPECT_EQ(probe.result, c.result) << c.path;
    EXPECT_EQ(ProbeExitCode(probe), c.exit_code) << c.path;
    std::string report = ProbeReport(probe, c.path);
    EXPECT_EQ(report.rfind(c.report_start, 0), 0u) << report;
    EXPECT_NE(report.find(c.path), std::string::npos) << report;
  }
  EXPECT_EQ(Contents(base + "plan.txt"), "numbers\n") << "the file is never changed";
}

TEST(GuardProbe, RefusedAndFailedOpensAreTold) {
  Probe refused{ProbeResult::kRefused, EPERM};
  EXPECT_EQ(ProbeExitCode(refused), 0);
  EXPECT_EQ(ProbeReport(refused, "/srv/plan.txt"),
            "保護されています: /srv/plan.txt への書き込みは拒否されました。");
  Probe failed{ProbeResult::kFailed, EACCES};
  EXPECT_EQ(ProbeExitCode(failed), 2);
  EXPECT_NE(ProbeReport(failed, "/srv/plan.txt").find(std::strerror(EACCES)), std::string::npos);
}

TEST(GuardProbe, AFileWithoutWritePermissionIsNotProtectionAtWork) {
  // Told apart from a refusal by protection: the user's own missing permission is EACCES.
  test_support::ScratchFolder folder("guard_probe");
  chmod(folder.Path().c_str(), 0755);
  std::string path = folder.Path() + "/read-only.txt";
  std::ofstream(path) << "x";
  chmod(path.c_str(), 0444);
  if (geteuid() == 0) {
    // Root may write any file: the check runs as nobody in a child.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
      Probe probe = ProbeWriteAccess(path);
      _exit(probe.result == ProbeResult::kFailed && probe.error == EACCES ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return;
  }
  Probe probe = ProbeWriteAccess(path);
  EXPECT_EQ(probe.result, ProbeResult::kFailed);
  EXPECT_EQ(probe.error, EACCES);
}

}  // namespace
}  // namespace tolvan::guard

/*
 * Tests the folder walk on a fresh base from MakeProtectedTempFolder, skipping when that base
 * itself fails the check. Each case pairs a folder with a fragment of the expected refusal, and
 * every refusal must start with the common prefix.
 */
#include "platform/protected_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace tolvan::platform {
namespace {

class ProtectedFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = MakeProtectedTempFolder("tolvan-folder-test-");
    ASSERT_FALSE(base_.empty());
    // The /tmp fallback is refused as sticky and world-writable, so without this skip the tests
    // would fail for reasons unrelated to what they test.
    if (CheckProtectedFolder(base_, &error_) != 0)
      GTEST_SKIP() << "no folder the rules accept is at hand here: " << error_;
  }
  void TearDown() override {
    if (!base_.empty()) std::filesystem::remove_all(base_);
  }
  std::string base_;
  std::string error_;
};

TEST_F(ProtectedFolder, TheFolderAndEveryParentMustBeOutOfOtherUsersReach) {
  std::filesystem::create_directories(base_ + "/ok/inner");
  std::filesystem::create_directories(base_ + "/open/inner");
  std::filesystem::create_directories(base_ + "/sticky/inner");
  std::filesystem::create_directories(base_ + "/group/inner");
  std::filesystem::create_directories(base_ + "/real/inner");
  // Modes are set after creation because create_directories is narrowed by the umask.
  chmod((base_ + "/open").c_str(), 0777);
  chmod((base_ + "/sticky").c_str(), 01777);
  chmod((base_ + "/group").c_str(), 0775);
  std::filesystem::create_directory_symlink(base_ + "/real", base_ + "/link");
  std::ofstream(base_ + "/file") << "x";
  // A refusal names the full path of the folder at fault, so "open: writable" matches its end. A
  // case below a bad parent reports the parent, as sticky/inner does.
  struct Case {
    std::string folder;
    const char* reason;  // empty: accepted
  } cases[] = {
      {base_ + "/ok/inner", ""},
      {base_ + "/ok/inner/", ""},
      {base_ + "/open/inner", "open: writable by every user"},
      {base_ + "/open", "open: writable by every user"},
      {base_ + "/sticky/inner", "sticky: writable by every user (sticky"},
      {base_ + "/group/inner", "group: writable by its group"},
      {base_ + "/link/inner", "link: a symbolic link"},
      {base_ + "/link", "link: a symbolic link"},
      {base_ + "/file", "file: not a folder"},
      {base_ + "/missing", "missing: No such file"},
      {base_ + "/ok/../open", "..: \".\" and \"..\" are not allowed"},
      {"relative/folder", "not an absolute path"},
      {"/tmp", "/tmp: writable by every user (sticky"},
  };
  // A trailing slash passes because empty components are dropped. ok/../open is refused at ".."
  // before open is reached.
  for (const Case& c : cases) {
    std::string error;
    int result = CheckProtectedFolder(c.folder, &error);
    if (c.reason[0] == '\0') {
      EXPECT_EQ(result, 0) << c.folder << ": " << error;
    } else {
      EXPECT_EQ(result, -1) << c.folder;
      EXPECT_NE(error.find(c.reason), std::string::npos) << c.folder << ": " << error;
      EXPECT_EQ(error.rfind("refusing folder ", 0), 0u) << error;
    }
  }
}

TEST_F(ProtectedFolder, EnsureCreatesWithTheModeButNeverBelowARefusedParent) {
  std::string made = base_ + "/a/b/c";
  // The last level must be exactly 0755 despite the umask, and a second call succeeds because
  // existing folders only go through the checks.
  ASSERT_EQ(EnsureProtectedFolder(made, 0755, &error_), 0) << error_;
  struct stat st {};
  ASSERT_EQ(stat(made.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(EnsureProtectedFolder(made, 0755, &error_), 0) << "an existing folder is fine";

  std::filesystem::create_directories(base_ + "/open");
  chmod((base_ + "/open").c_str(), 0777);
  // The walk refuses open before it tries to make new, so nothing is created inside it.
  EXPECT_EQ(EnsureProtectedFolder(base_ + "/open/new", 0755, &error_), -1);
  EXPECT_FALSE(std::filesystem::exists(base_ + "/open/new")) << "nothing made in a refused folder";
  std::filesystem::create_directories(base_ + "/real");
  std::filesystem::create_directory_symlink(base_ + "/real", base_ + "/link");
  // Refused at the link itself, so nothing appears in the folder it points to.
  EXPECT_EQ(EnsureProtectedFolder(base_ + "/link/new", 0755, &error_), -1);
  EXPECT_NE(error_.find("a symbolic link"), std::string::npos) << error_;
  EXPECT_FALSE(std::filesystem::exists(base_ + "/real/new"));
}

TEST_F(ProtectedFolder, AFolderOwnedByAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: gives a folder to another user";
  std::filesystem::create_directories(base_ + "/theirs/inner");
  // Only root may give a folder away. The check accepts root and the current euid, which is 0
  // here, so the other uid is refused.
  ASSERT_EQ(chown((base_ + "/theirs").c_str(), 65534, 65534), 0);
  EXPECT_EQ(CheckProtectedFolder(base_ + "/theirs/inner", &error_), -1);
  EXPECT_NE(error_.find("theirs: owned by uid 65534, not by root"), std::string::npos) << error_;
}

TEST_F(ProtectedFolder, ATestFolderIsMadeWhereTheRulesAcceptIt) {
  if (geteuid() != 0) GTEST_SKIP() << "as root the helper must never fall back to /tmp";
  // As root the bases are /run and /var/lib, so the folder must not be under /tmp, and mkdtemp's
  // 0700 must have become 0755.
  EXPECT_NE(base_.rfind("/tmp/", 0), 0u) << base_;
  struct stat st {};
  ASSERT_EQ(stat(base_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
}

}  // namespace
}  // namespace tolvan::platform

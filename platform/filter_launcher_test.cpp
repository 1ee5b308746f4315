/*
 * Tests the launcher in a fresh temporary folder for each test. The folder is named with the
 * trailing slash the functions expect and is removed in the destructor. One test drives the lock
 * by hand through every FilterLockHolder outcome; the other starts a shell script that takes the
 * lock as the filter would, and checks the error for a missing program.
 */
#include "platform/filter_launcher.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace tolvan::platform {
namespace {

class FilterLauncherTest : public ::testing::Test {
 protected:
  FilterLauncherTest() {
    char name[] = "/tmp/tolvan-launcher-XXXXXX";
    dir_ = std::string(mkdtemp(name)) + "/";
  }
  ~FilterLauncherTest() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string dir_;
};

TEST_F(FilterLauncherTest, LockSaysWhoRuns) {
  EXPECT_EQ(FilterLockHolder(dir_), 0);  // no lock file
  const int fd = open((dir_ + kFilterLockFileName).c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(FilterLockHolder(dir_), 0);  // file, but nobody holds it
  // FilterLockHolder opens the file anew, so its shared lock conflicts with this exclusive one
  // even inside one process.
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  EXPECT_EQ(FilterLockHolder(dir_), -1);  // held, pid not written yet
  ASSERT_EQ(write(fd, "4321\n", 5), 5);
  EXPECT_EQ(FilterLockHolder(dir_), 4321);
  EXPECT_TRUE(WaitForFilterLock(dir_, true, 0));
  // Closing the only descriptor that holds the lock releases it.
  close(fd);
  EXPECT_TRUE(WaitForFilterLock(dir_, false, 1000));
}

TEST_F(FilterLauncherTest, StartsADetachedProgramOrNamesTheFailure) {
  std::string error;
  // The started program takes the lock in the folder its environment names, as the filter
  // does; the given variable replaces the caller's own.
  const std::string script = dir_ + "fake-filter";
  {
    FILE* file = fopen(script.c_str(), "w");
    ASSERT_NE(file, nullptr);
    // flock holds the lock for the second that sleep runs, so the test can see it taken and then
    // freed.
    fprintf(file, "#!/bin/sh\nexec flock -x \"${TOLVAN_RUNTIME_DIR}%s\" sleep 1\n",
            kFilterLockFileName);
    fclose(file);
    ASSERT_EQ(chmod(script.c_str(), 0700), 0);
  }
  const char* before = getenv("TOLVAN_RUNTIME_DIR");
  const std::string saved = before != nullptr ? before : "";
  // The caller's value points elsewhere to show that the passed entry replaces it: if the caller's
  // value came through, the script would lock under /nonexistent/ and the first wait would fail.
  setenv("TOLVAN_RUNTIME_DIR", "/nonexistent/", 1);
  const int started = StartDetached(script, {}, {"TOLVAN_RUNTIME_DIR=" + dir_}, &error);
  if (before != nullptr) {
    setenv("TOLVAN_RUNTIME_DIR", saved.c_str(), 1);
  } else {
    unsetenv("TOLVAN_RUNTIME_DIR");
  }
  ASSERT_EQ(started, 0) << error;
  EXPECT_TRUE(WaitForFilterLock(dir_, true, 5000));
  EXPECT_TRUE(WaitForFilterLock(dir_, false, 5000));

  EXPECT_EQ(StartDetached(dir_ + "missing", {}, {}, &error), -1);
  EXPECT_NE(error.find(dir_ + "missing"), std::string::npos) << error;
}

}  // namespace
}  // namespace tolvan::platform

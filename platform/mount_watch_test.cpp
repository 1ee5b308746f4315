#include "platform/mount_watch.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/mount_scratch.h"

namespace tolvan::platform {
namespace {

TEST(MountWatch, MountIdsAreTheFirstFieldOfEachLine) {
  std::string text =
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "23 22 0:5 / /dev rw - devtmpfs udev rw\n"
      "\n"
      "31 22 0:27 / /run/user/1000 rw - tmpfs tmpfs rw\n";
  EXPECT_EQ(MountWatch::MountIds(text), (std::set<std::string>{"22", "23", "31"}));
}

// Mounts scratch filesystems every 50 ms, never leaving `quiet_ms` of quiet, for twice the
// longest wait or until the watch reports. Returns the number of reports.
int ChurnMountsUnderAWatch(int quiet_ms) {
  ScratchMount parent;
  if (!parent.ok()) return -1;
  std::atomic<int> calls{0};
  MountWatch watch;
  if (watch.Start([&] { ++calls; }, quiet_ms) != 0) return -1;
  auto churn_until = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(MountWatch::kLongestWaitFactor * quiet_ms * 2);
  std::vector<std::unique_ptr<ScratchMount>> mounts;
  while (std::chrono::steady_clock::now() < churn_until && calls.load() == 0) {
    mounts.push_back(std::make_unique<ScratchMount>(parent.dir()));
    if (!mounts.back()->ok()) return -1;
    if (mounts.size() > 4) mounts.erase(mounts.begin());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  watch.Stop();
  return calls.load();
}

// A mount table that keeps changing faster than the quiet time still reports the new mount,
// within the longest wait: a new filesystem never stays unreported for ever. The churn runs
// in a child with a private mount namespace, so the services that other tests run at the
// same time never see it.
TEST(MountWatch, ATableThatNeverFallsQuietIsStillReported) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: mounts scratch filesystems";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      _exit(3);
    }
    int calls = ChurnMountsUnderAWatch(300);
    _exit(calls > 0 ? 0 : calls == 0 ? 1 : 2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 3) << "cannot make a private mount namespace";
  EXPECT_NE(WEXITSTATUS(status), 2) << "cannot mount or watch the scratch filesystems";
  EXPECT_NE(WEXITSTATUS(status), 1) << "no report while the mount table kept changing";
}

// An unmount alone is reported only by a watch asked for every change (TolvanFilter's, which
// must see a filesystem unmounted and another mounted in its place under the same mount
// id). In a child with a private mount namespace, as above.
TEST(MountWatch, AnUnmountIsReportedOnlyWhenEveryChangeIsAskedFor) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: mounts scratch filesystems";
  for (bool every_change : {false, true}) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (unshare(CLONE_NEWNS) != 0 ||
          mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        _exit(3);
      auto scratch = std::make_unique<ScratchMount>();
      if (!scratch->ok()) _exit(2);
      std::atomic<int> calls{0};
      MountWatch watch;
      if (every_change) watch.CallBackOnEveryChange();
      if (watch.Start([&] { ++calls; }, 50) != 0) _exit(2);
      scratch.reset();  // unmounted
      std::this_thread::sleep_for(std::chrono::milliseconds(600));
      watch.Stop();
      _exit(calls.load() > 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 3) << "cannot make a private mount namespace";
    ASSERT_NE(WEXITSTATUS(status), 2) << "cannot mount or watch the scratch filesystem";
    EXPECT_EQ(WEXITSTATUS(status) == 0, every_change) << "every change: " << every_change;
  }
}

}  // namespace
}  // namespace tolvan::platform

// The filesystem marks of MarkScope against real mounts: a scratch tmpfs with another
// mounted below it, marked by a permission group nobody reads (so this test opens nothing
// on them but O_PATH descriptors). The marks are read back from the group's fdinfo. Root
// only.
#include "driver/filter/mark_scope.h"

#include <errno.h>
#include <string.h>
#include <sys/fanotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include <gtest/gtest.h>

#include "platform/mount_scratch.h"
#include "platform/mount_table.h"

namespace tolvan {
namespace {

// The filesystem mark's event mask on the device `dev`, or -1 when it has none.
long MarkMask(int group_fd, dev_t dev) {
  std::ifstream in("/proc/self/fdinfo/" + std::to_string(group_fd));
  const unsigned long kernel_dev = (static_cast<unsigned long>(major(dev)) << 20) | minor(dev);
  std::string line;
  while (std::getline(in, line)) {
    unsigned long sdev = 0, flags = 0, mask = 0;
    if (std::sscanf(line.c_str(), "fanotify sdev:%lx mflags:%lx mask:%lx", &sdev, &flags,
                    &mask) == 3 &&
        sdev == kernel_dev)
      return static_cast<long>(mask);
  }
  return -1;
}

bool Wide(int group_fd, dev_t dev) {
  long mask = MarkMask(group_fd, dev);
  return mask >= 0 && (mask & FAN_OPEN_PERM);
}

class MarkScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!scratch_.ok()) GTEST_SKIP() << "needs root: " << scratch_.error();
    std::string error;
    ASSERT_EQ(group_.Open(&error), 0) << error;
    stick_ = scratch_.dir() + "/stick";
    ASSERT_EQ(mkdir(stick_.c_str(), 0755), 0);
    outer_ = platform::FilesystemOf(scratch_.dir());
  }
  void TearDown() override {
    group_.Close();  // before anything is unmounted or opened
    if (mounted_) umount2(stick_.c_str(), MNT_DETACH);
  }

  dev_t MountStick() {
    if (mount("tolvan-stick", stick_.c_str(), "tmpfs", 0, "size=1m") != 0) {
      ADD_FAILURE() << "mount: " << strerror(errno);
      return 0;
    }
    mounted_ = true;
    return platform::FilesystemOf(stick_);
  }
  void UnmountStick() {
    ASSERT_EQ(umount2(stick_.c_str(), MNT_DETACH), 0) << strerror(errno);
    mounted_ = false;
  }
  // The mount table's id of the mount at the stick's folder (0 if not mounted).
  uint64_t StickMountId() {
    std::vector<platform::MountEntry> mounts;
    std::string error;
    EXPECT_EQ(platform::ReadMountInfo(&mounts, &error), 0) << error;
    uint64_t id = 0;
    for (const platform::MountEntry& m : mounts)
      if (m.mount_point == stick_) id = m.mount_id;
    return id;
  }

  platform::ScratchMount scratch_;
  platform::FanotifyGroup group_;
  std::string stick_;
  dev_t outer_ = 0;
  bool mounted_ = false;
};

TEST_F(MarkScopeTest, AMarkChangesOnlyWhileItsMountIsInPlace) {
  MarkScope scope(&group_);
  std::string error;
  ASSERT_EQ(scope.Add(outer_, scratch_.dir(), 0, &error), 0) << error;
  const dev_t stick = MountStick();
  ASSERT_NE(stick, outer_);
  ASSERT_EQ(scope.Add(stick, stick_, StickMountId(), &error), 0) << error;
  EXPECT_TRUE(scope.Current(stick));
  EXPECT_TRUE(Wide(group_.fd(), outer_));
  EXPECT_TRUE(Wide(group_.fd(), stick));

  // Narrowed, then unmounted: a widening must not reach the scratch mount below through
  // the stick's path, and the stick is forgotten.
  EXPECT_EQ(scope.Narrow({outer_}, scope.generation()), 1);
  EXPECT_FALSE(Wide(group_.fd(), stick));
  UnmountStick();
  EXPECT_FALSE(scope.Current(stick));
  EXPECT_EQ(scope.Widen(&error), 0) << error;
  EXPECT_FALSE(scope.Has(stick));
  EXPECT_TRUE(Wide(group_.fd(), outer_));

  // Added again and unmounted while wide: narrowing leaves the scratch mount wide (it is
  // kept wide here, as a filesystem without a literal folder would be).
  MountStick();
  ASSERT_EQ(scope.Add(platform::FilesystemOf(stick_), stick_, StickMountId(), &error), 0)
      << error;
  UnmountStick();
  EXPECT_EQ(scope.Narrow({outer_}, scope.generation()), 0);
  EXPECT_TRUE(Wide(group_.fd(), outer_)) << "the filesystem below was narrowed";
  EXPECT_FALSE(scope.Has(stick));
}

TEST_F(MarkScopeTest, AMountPointThatNoLongerLeadsToItsMountIsNotMarked) {
  MarkScope scope(&group_);
  std::string error;
  const dev_t stick = MountStick();
  const uint64_t id = StickMountId();
  UnmountStick();
  // The mount table was read before the unmount: the path now leads to the scratch mount.
  EXPECT_EQ(scope.Add(stick, stick_, id, &error), -1);
  EXPECT_NE(error.find("does not lead to the filesystem mounted there"), std::string::npos)
      << error;
  // Without a mount id the device number must match.
  EXPECT_EQ(scope.Add(stick, stick_, 0, &error), -1);
  EXPECT_EQ(MarkMask(group_.fd(), outer_), -1) << "the scratch mount was marked";
  EXPECT_EQ(scope.generation(), 0u);
}

TEST_F(MarkScopeTest, ANewFilesystemAtTheSameMountPointIsNotCurrentAndIsAddedAgain) {
  MarkScope scope(&group_);
  std::string error;
  const dev_t first = MountStick();
  ASSERT_EQ(scope.Add(first, stick_, StickMountId(), &error), 0) << error;
  const uint64_t generation = scope.generation();
  UnmountStick();
  const dev_t second = MountStick();
  if (second != first) std::cout << "note: the device number was not reused\n";
  EXPECT_FALSE(scope.Current(second)) << "a new mount passed for the old one";
  ASSERT_EQ(scope.Add(second, stick_, StickMountId(), &error), 0) << error;
  EXPECT_GT(scope.generation(), generation);
  EXPECT_TRUE(scope.Current(second));
  EXPECT_TRUE(Wide(group_.fd(), second));
  scope.KeepOnly({});
  EXPECT_FALSE(scope.Has(second));
}

}  // namespace
}  // namespace tolvan

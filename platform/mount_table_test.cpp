/*
 * Tests the mount table functions against a fixed mountinfo text and against this machine's own
 * table. Parsing, the choice of local filesystems and the filtering by folder use the fixed text.
 * Reading the live table and opening a mount point use the running system. The last test checks
 * that the descriptor route and the table agree on the root mount.
 */
#include "platform/mount_table.h"

#include <errno.h>
#include <unistd.h>

#include <iostream>

#include <gtest/gtest.h>

namespace tolvan::platform {
namespace {

// Twelve lines, of which the last two must be skipped: "x1" is not a numeric id, and "broken line"
// lacks the fields. The ext4 bind at /srv shares device 8:1 with the root.
constexpr const char* kMountInfo =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "23 22 0:21 / /proc rw,nosuid - proc proc rw\n"
    "24 22 0:5 / /dev rw - devtmpfs udev rw\n"
    "25 22 0:30 / /run rw shared:5 - tmpfs tmpfs rw\n"
    "26 22 8:1 /srv /srv\\040data rw shared:1 - ext4 /dev/sda1 rw\n"
    "27 22 0:40 / /mnt/nfs rw - nfs4 server:/export rw\n"
    "28 22 0:41 / /home/u/.cache/doc rw - fuse.portal portal rw\n"
    "29 22 0:42 / /data rw - btrfs /dev/sdb1 rw\n"
    "30 22 0:43 / /var/lib/docker/x rw - overlay overlay rw\n"
    "31 22 7:0 / /media/img ro - squashfs /dev/loop0 ro\n"
    "x1 22 8:2 / /bad-id rw - ext4 /dev/sda2 rw\n"
    "broken line\n";

TEST(MountTableTest, ParsesFieldsAndUnescapesNames) {
  std::vector<MountEntry> m = ParseMountInfo(kMountInfo);
  // Twelve lines minus the two malformed ones leave 10 entries, still in table order.
  ASSERT_EQ(m.size(), 10u);
  EXPECT_EQ(m[0].mount_id, 22u);
  EXPECT_EQ(m[9].mount_id, 31u);
  EXPECT_EQ(m[0].major, 8u);
  EXPECT_EQ(m[0].minor, 1u);
  EXPECT_EQ(m[0].fs_type, "ext4");
  // The C++ literal "\\040" puts the four characters \040 into the text, and they come back as one
  // space.
  EXPECT_EQ(m[4].mount_point, "/srv data");
  EXPECT_EQ(m[5].source, "server:/export");
}

TEST(MountTableTest, MarksLocalFilesystemsOnceEach) {
  // From ten entries, four remain: /srv repeats the root's device, and proc, devtmpfs, nfs4,
  // fuse.portal and overlay are dropped by type.
  std::vector<MountEntry> local = LocalFilesystems(ParseMountInfo(kMountInfo));
  std::vector<std::string> points;
  for (const MountEntry& e : local) points.push_back(e.mount_point);
  // ext4 once (the bind of /srv shares its device), tmpfs, btrfs, the block-backed
  // squashfs; never proc, devtmpfs, nfs, FUSE or overlay.
  EXPECT_EQ(points, (std::vector<std::string>{"/", "/run", "/data", "/media/img"}));
}

// A mount counts as below a root only on a whole-component match, with or without a trailing
// slash.
TEST(MountTableTest, MountsBelowAFolderAreItAndItsDescendants) {
  std::vector<MountEntry> all = ParseMountInfo(kMountInfo);
  struct Case {
    const char* root;
    std::vector<std::string> points;
  } cases[] = {
      {"/media", {"/media/img"}},
      {"/media/", {"/media/img"}},
      {"/media/img", {"/media/img"}},
      {"/med", {}},  // a prefix of a name is not a parent folder
  };
  for (const Case& c : cases) {
    std::vector<std::string> points;
    for (const MountEntry& e : MountsBelow(all, c.root)) points.push_back(e.mount_point);
    EXPECT_EQ(points, c.points) << c.root;
  }
  // The root "/" lies above every absolute mount point, so nothing is filtered out.
  EXPECT_EQ(MountsBelow(all, "/").size(), all.size());
}

TEST(MountTableTest, ReadsThisMachinesTable) {
  std::vector<MountEntry> m;
  std::string error;
  ASSERT_EQ(ReadMountInfo(&m, &error), 0) << error;
  EXPECT_FALSE(m.empty());
  // A missing file fails with -1, and the error text names the path that was asked for.
  EXPECT_EQ(ReadMountInfo(&m, &error, "/nonexistent/mountinfo"), -1);
  EXPECT_NE(error.find("/nonexistent/mountinfo"), std::string::npos);
}

// The root folder's mount, as the table and as a descriptor on it see it: the same ids.
TEST(MountTableTest, AMountPointLeadsToItsMountInTheTable) {
  std::vector<MountEntry> m;
  std::string error;
  ASSERT_EQ(ReadMountInfo(&m, &error), 0) << error;
  uint64_t root_id = 0;
  for (const MountEntry& e : m)
    if (e.mount_point == "/") root_id = e.mount_id;  // the last one is the one on top
  MountIdentity id;
  int fd = OpenMountPoint("/", &id);
  ASSERT_GE(fd, 0);
  close(fd);
  // Both the descriptor and the table must report the id of the topmost mount on "/".
  EXPECT_EQ(id.table_id, root_id);
  EXPECT_EQ(id.dev, FilesystemOf("/"));
  if (id.unique_id == 0)
    std::cout << "note: statx gives no unique mount id here (a kernel before 6.8)\n";
  else
    EXPECT_NE(id.unique_id, id.table_id);
  EXPECT_EQ(OpenMountPoint("/nonexistent/folder", &id), -1);
  // OpenMountPoint keeps errno from the failed open, so a missing folder reads as ENOENT.
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
}  // namespace tolvan::platform

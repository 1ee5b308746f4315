/*
 * Exercises a fanotify permission group on a root-only scratch mount, and skips without one. Each
 * open runs in a second thread, since the kernel holds it until the main thread reads the event
 * and answers it. Every event read is answered and its descriptor closed before that thread is
 * joined.
 */
#include "platform/fanotify_group.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include <gtest/gtest.h>

#include "platform/mount_scratch.h"
#include "platform/syscall_flags.h"

namespace tolvan::platform {
namespace {

class FanotifyGroupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!scratch_.ok()) GTEST_SKIP() << "needs root: " << scratch_.error();
    // The file is written before the group is opened and marked, so writing it raises no
    // permission event that nobody would answer.
    file_ = scratch_.WriteFile("f.txt", "data");
    std::string error;
    ASSERT_EQ(group_.Open(&error), 0) << error;
    ASSERT_EQ(group_.MarkFilesystem(scratch_.dir(), &error), 0) << error;
  }

  // Waits up to 2 s for one event.
  bool NextEvent(FanotifyEvent* e) {
    // Read never waits because the group is non-blocking, so poll supplies the wait; a timeout or
    // an empty read gives false.
    pollfd p{group_.fd(), POLLIN, 0};
    if (poll(&p, 1, 2000) != 1) return false;
    return group_.Read(e, 1) == 1;
  }

  ScratchMount scratch_;
  FanotifyGroup group_;
  std::string file_;
};

TEST_F(FanotifyGroupTest, DenyFailsTheOpenWithEpermAndFlagsAreRead) {
  std::atomic<int> result{0}, err{0};
  std::thread opener([&] {
    // Opened for appending in its own thread: the open blocks until answered, and its write access
    // is what the flag check below must find.
    int fd = open(file_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    result = fd;
    err = errno;
    if (fd >= 0) close(fd);
  });
  FanotifyEvent e;
  bool got = NextEvent(&e);
  if (got) {
    uint64_t flags = 0;
    // Reads the flags through the event's thread id while that thread is still held inside open,
    // before Respond lets it go.
    EXPECT_EQ(ReadOpenFlags(e.tid, &flags), 0);
    EXPECT_TRUE(OpenFlagsWrite(flags));
    EXPECT_FALSE(e.exec);
    EXPECT_EQ(group_.Respond(e.fd, false), 0);
    close(e.fd);
  } else {
    group_.Close();  // never leave the opener waiting
  }
  // Joined before the asserts: an assert that returns early would destroy a joinable thread and
  // end the process.
  opener.join();
  ASSERT_TRUE(got);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(err, EPERM);
}

TEST_F(FanotifyGroupTest, IgnoredInodeStopsReachingTheGroupUntilFlushed) {
  auto open_once = [&](bool expect_event) {
    std::thread opener([&] {
      int fd = open(file_.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) close(fd);
    });
    FanotifyEvent e;
    pollfd p{group_.fd(), POLLIN, 0};
    // A wait that should find nothing is cut to 200 ms; a stray event is still answered below, so
    // the opener is never left held.
    bool got = poll(&p, 1, expect_event ? 2000 : 200) == 1 && group_.Read(&e, 1) == 1;
    if (got) {
      if (expect_event) {
        // The ignore mark is set on the event's own descriptor while the open is still held, and
        // only then is the open allowed.
        EXPECT_EQ(group_.IgnoreInode(e.fd), 0);
      } else {
        ADD_FAILURE() << "an ignored inode reached the group";
      }
      group_.Respond(e.fd, true);
      close(e.fd);
    } else if (expect_event) {
      ADD_FAILURE() << "no event for a marked filesystem";
    }
    opener.join();
  };
  open_once(true);   // first open reaches us and sets the ignore mark
  open_once(false);  // ignored
  ASSERT_EQ(group_.FlushInodeMarks(), 0);
  open_once(true);   // flushed: reaches us again (and is ignored again)
  open_once(false);
  // Taken off one file: that file reaches us again; a file without a mark says so.
  int dir = open(scratch_.dir().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  EXPECT_EQ(group_.RemoveIgnore(dir, "f.txt"), 0);
  open_once(true);
  ASSERT_EQ(group_.FlushInodeMarks(), 0);
  // Cleared so the check reads the errno this call sets: after the flush the file has no ignore
  // mark left to remove.
  errno = 0;
  EXPECT_EQ(group_.RemoveIgnore(dir, "f.txt"), -1);
  EXPECT_EQ(errno, ENOENT);
  close(dir);
}

// A folder mark reaches the folder's direct children only; an exec-only filesystem mark lets
// every other open pass unseen; taking a folder mark off ends its events.
TEST(FanotifyGroupFolderMarks, FolderMarkCoversDirectChildrenOnly) {
  ScratchMount scratch;
  if (!scratch.ok()) GTEST_SKIP() << "needs root: " << scratch.error();
  ASSERT_EQ(mkdir((scratch.dir() + "/in").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((scratch.dir() + "/in/sub").c_str(), 0755), 0);
  ASSERT_FALSE(scratch.WriteFile("in/a.txt", "a").empty());
  ASSERT_FALSE(scratch.WriteFile("in/sub/b.txt", "b").empty());
  ASSERT_FALSE(scratch.WriteFile("out.txt", "c").empty());
  FanotifyGroup group;
  std::string error;
  ASSERT_EQ(group.Open(&error), 0) << error;
  // Only executions are marked filesystem-wide, so the read-only open of out.txt should pass
  // unseen.
  ASSERT_EQ(group.MarkFilesystemExecs(scratch.dir(), &error), 0) << error;
  int in = open((scratch.dir() + "/in").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(in, 0);
  ASSERT_EQ(group.MarkFolder(in), 0);

  auto reaches = [&](const std::string& name) {
    std::thread opener([&] {
      int fd = open((scratch.dir() + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) close(fd);
    });
    FanotifyEvent e;
    pollfd p{group.fd(), POLLIN, 0};
    // Each open is given 300 ms; an event read in that time is allowed and counted as seen.
    bool got = poll(&p, 1, 300) == 1 && group.Read(&e, 1) == 1;
    if (got) {
      group.Respond(e.fd, true);
      close(e.fd);
    }
    opener.join();
    return got;
  };
  struct Case {
    const char* name;
    bool seen;
  };
  for (const Case& c : {Case{"in/a.txt", true}, Case{"in/sub/b.txt", false},
                        Case{"out.txt", false}}) {
    EXPECT_EQ(reaches(c.name), c.seen) << c.name;
  }
  ASSERT_EQ(group.UnmarkFolder(in), 0);
  EXPECT_FALSE(reaches("in/a.txt"));
  close(in);
}

}  // namespace
}  // namespace tolvan::platform

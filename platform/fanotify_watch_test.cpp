/*
 * Exercises the fanotify group and the file keys on a scratch mount, and skips when that mount
 * cannot be made without root. Each test gets a fresh group and two folders, in and out, opened as
 * directory descriptors; the test marks them and changes files under them. WaitFor then polls the
 * group's descriptor and reads batches until an event with the wanted bit arrives. Keys are
 * compared with operator== and FileKeyHash, and stale handles are checked through OpenByKey.
 */
#include "platform/fanotify_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/mount_scratch.h"

namespace tolvan::platform {
namespace {

class FanotifyWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A scratch mount that could not be made skips the test instead of failing it.
    if (!scratch_.ok()) GTEST_SKIP() << "needs root: " << scratch_.error();
    std::string error;
    ASSERT_EQ(watch_.Open(&error), 0) << error;
    std::filesystem::create_directory(scratch_.dir() + "/in");
    std::filesystem::create_directory(scratch_.dir() + "/out");
    // Plain O_RDONLY directory descriptors are used, because WatchFolder does not take O_PATH
    // ones.
    in_ = open((scratch_.dir() + "/in").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    out_ = open((scratch_.dir() + "/out").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(in_, 0);
    ASSERT_GE(out_, 0);
  }
  void TearDown() override {
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
  }

  // Collects events for up to `ms` until one has `mask`.
  bool WaitFor(uint64_t mask, WatchEvent* found, std::string* name, int ms = 2000) {
    std::vector<WatchEvent> events;
    // Counts 50 ms slices rather than measured time, so the default 2000 ms means at most 40
    // polls.
    for (int waited = 0; waited < ms; waited += 50) {
      pollfd p{watch_.fd(), POLLIN, 0};
      if (poll(&p, 1, 50) != 1) continue;
      // Read clears `events` first, so only the latest batch is searched and earlier unmatched
      // events are lost.
      watch_.Read(&events);
      // The matching event's name view points into the group's buffer, which the next Read
      // overwrites, so the name is copied into a string.
      for (const WatchEvent& e : events)
        if (e.mask & mask) {
          *found = e;
          *name = std::string(e.name);
          return true;
        }
    }
    return false;
  }

  ScratchMount scratch_;
  FanotifyWatch watch_;
  int in_ = -1, out_ = -1;
};

TEST_F(FanotifyWatchTest, KeysNameTheInodeWhateverItsName) {
  std::string a = scratch_.dir() + "/in/a";
  ASSERT_FALSE(scratch_.WriteFile("in/a", "x").empty());
  // A hard link in the other folder gives the inode two names, so both lookups must give the same
  // key.
  ASSERT_EQ(link(a.c_str(), (scratch_.dir() + "/out/b").c_str()), 0);
  FileKey by_name, by_link, by_fd;
  struct stat st;
  ASSERT_EQ(FileKeyAt(in_, "a", &by_name, &st), 0);
  ASSERT_EQ(FileKeyAt(out_, "b", &by_link, &st), 0);
  int fd = open(a.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Reuses st_dev from the last FileKeyAt; the link succeeded, so both names are on one
  // filesystem.
  ASSERT_EQ(FileKeyOf(fd, st.st_dev, &by_fd), 0);
  close(fd);
  EXPECT_TRUE(by_name == by_link);
  EXPECT_TRUE(by_name == by_fd);
  EXPECT_EQ(FileKeyHash()(by_name), FileKeyHash()(by_fd));
  // Deleted: the handle no longer opens, and a new file (perhaps with the same inode
  // number) has another key.
  ASSERT_EQ(unlink(a.c_str()), 0);
  ASSERT_EQ(unlink((scratch_.dir() + "/out/b").c_str()), 0);
  // errno is cleared so that the ESTALE check sees only what OpenByKey set.
  errno = 0;
  // Any descriptor on the scratch filesystem serves as the mount descriptor, and in_ is one.
  EXPECT_LT(OpenByKey(in_, by_name, O_PATH), 0);
  EXPECT_EQ(errno, ESTALE);
  ASSERT_FALSE(scratch_.WriteFile("in/a", "y").empty());
  FileKey again;
  ASSERT_EQ(FileKeyAt(in_, "a", &again, &st), 0);
  // Even if the new file takes the old inode number, its handle carries another generation, so the
  // keys differ.
  EXPECT_FALSE(again == by_name);
}

TEST_F(FanotifyWatchTest, NameEventsCarryTheFolderTheNameAndTheFile) {
  ASSERT_EQ(watch_.WatchFolder(in_), 0);
  ASSERT_FALSE(scratch_.WriteFile("out/f", "x").empty());
  FileKey file;
  struct stat st;
  ASSERT_EQ(FileKeyAt(out_, "f", &file, &st), 0);
  // The file starts in the unwatched folder and is renamed into the watched one, so the name event
  // seen is FAN_MOVED_TO in in.
  ASSERT_EQ(rename((scratch_.dir() + "/out/f").c_str(), (scratch_.dir() + "/in/g").c_str()), 0);
  WatchEvent e;
  std::string name;
  ASSERT_TRUE(WaitFor(FAN_MOVED_TO, &e, &name));
  EXPECT_EQ(name, "g");
  ASSERT_TRUE(e.has_file);
  EXPECT_TRUE(e.file == file);
  FileKey folder;
  // "../in" resolved from out_ reaches the watched folder, whose key must equal the event's folder
  // handle.
  ASSERT_EQ(FileKeyAt(out_, "../in", &folder, &st), 0);
  EXPECT_TRUE(e.has_folder && e.folder == folder);

  // Truncating a file held in the watched folder is a write, reported as FAN_MODIFY with the
  // file's handle and this process's pid.
  ASSERT_EQ(truncate((scratch_.dir() + "/in/g").c_str(), 0), 0);
  ASSERT_TRUE(WaitFor(FAN_MODIFY, &e, &name));
  EXPECT_TRUE(e.has_file && e.file == file);
  EXPECT_EQ(e.pid, static_cast<uint32_t>(getpid()));
}

TEST_F(FanotifyWatchTest, AFileMarkFollowsTheFileToItsDeletion) {
  ASSERT_FALSE(scratch_.WriteFile("out/f", "x").empty());
  int file = open((scratch_.dir() + "/out/f").c_str(), O_PATH | O_CLOEXEC);
  ASSERT_GE(file, 0);
  ASSERT_EQ(watch_.WatchFile(file), 0);
  // The O_PATH descriptor is closed right after marking, yet the events below are still expected,
  // so the mark stays on the file.
  close(file);
  ASSERT_EQ(chmod((scratch_.dir() + "/out/f").c_str(), 0600), 0);
  WatchEvent e;
  std::string name;
  ASSERT_TRUE(WaitFor(FAN_ATTRIB, &e, &name));
  ASSERT_EQ(unlink((scratch_.dir() + "/out/f").c_str()), 0);
  // Unlinking the file's only name removes it, which the file mark reports as FAN_DELETE_SELF.
  ASSERT_TRUE(WaitFor(FAN_DELETE_SELF, &e, &name));
  EXPECT_TRUE(e.has_file);
}

}  // namespace
}  // namespace tolvan::platform

// The guard program in a real kernel: every refused operation on a covered file or folder
// fails with EPERM and changes nothing, the same operation on an uncovered one succeeds.
// Needs root and a kernel that offers the BPF LSM (these tests run inside the VM of
// lsm_vm_test on machines whose own kernel refuses it); skips otherwise.
#include "driver/filter/lsm/lsm_guard.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "driver/filter/lsm/guard_abi.h"
#include "platform/mount_scratch.h"

namespace tolvan {
namespace {

// Runs `op` in a child (the loader's own process is never refused); its errno, or 0.
int InChild(const std::function<int()>& op) {
  // The child exits 0 on success, otherwise with its errno masked to seven bits so it fits an exit
  // status (EPERM, which is 1, passes unchanged). The parent returns -1 when the child did not
  // exit normally, for example when a signal killed it. A child is needed because the guard never
  // refuses the loader's own thread group, which is this test process.
  pid_t pid = fork();
  if (pid == 0) _exit(op() == 0 ? 0 : (errno & 0x7F));
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The properties a refused operation could have changed. If stat fails, StateOf returns the
// defaults (size -1), so a file that vanished compares unequal to its earlier state.
struct FileState {
  ino_t ino = 0;
  off_t size = -1;
  mode_t mode = 0;
  nlink_t links = 0;
  bool operator==(const FileState&) const = default;
};

FileState StateOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return {};
  return {st.st_ino, st.st_size, st.st_mode, st.st_nlink};
}

class LsmGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Root and the guard are checked before the scratch mount, so a machine that lacks either
    // skips the test instead of failing it.
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    std::string why;
    guard_ = LsmGuard::Start(&why);
    if (!guard_) GTEST_SKIP() << "this kernel does not offer the BPF LSM: " << why;
    ASSERT_TRUE(scratch_.ok()) << scratch_.error();
    dir_ = scratch_.dir();
    mkdir((dir_ + "/folder").c_str(), 0755);
    mkdir((dir_ + "/other").c_str(), 0755);
  }

  std::string Make(const std::string& name, const std::string& text = "secret") {
    return scratch_.WriteFile(name, text);
  }
  // A failed ASSERT here only returns from this helper; the calling test goes on.
  void CoverPath(const std::string& path, uint32_t cover) {
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
    ASSERT_EQ(guard_->Cover(st.st_dev, st.st_ino, cover), 0);
  }

  platform::ScratchMount scratch_;
  std::unique_ptr<LsmGuard> guard_;
  std::string dir_;
};

// One operation on a file `f` (with `dir` the scratch folder).
struct FileOp {
  const char* name;
  std::function<int(const std::string& f, const std::string& dir)> run;
};

// Each run gets an existing file f. Operations that need a second name create or use it in other/,
// which is never covered, so f is the only covered object they touch.
const std::vector<FileOp>& FileOps() {
  static const std::vector<FileOp> ops = {
      {"rename", [](auto& f, auto& d) { return rename(f.c_str(), (d + "/other/moved").c_str()); }},
      {"rename over it",
       [](auto& f, auto& d) {
         // Gives the rename a source to move over f; the test loop removes the decoy again after
         // each operation.
         int fd = open((d + "/other/decoy").c_str(), O_CREAT | O_WRONLY, 0644);
         close(fd);
         return rename((d + "/other/decoy").c_str(), f.c_str());
       }},
      {"exchange",
       [](auto& f, auto& d) {
         int fd = open((d + "/other/swap").c_str(), O_CREAT | O_WRONLY, 0644);
         close(fd);
         // renameat2 is called through syscall with RENAME_EXCHANGE, which swaps the two names.
         // The guard then sees f as the dentry being replaced.
         return int(syscall(SYS_renameat2, AT_FDCWD, (d + "/other/swap").c_str(), AT_FDCWD,
                            f.c_str(), RENAME_EXCHANGE));
       }},
      {"unlink", [](auto& f, auto&) { return unlink(f.c_str()); }},
      {"link", [](auto& f, auto& d) { return link(f.c_str(), (d + "/other/linked").c_str()); }},
      {"truncate", [](auto& f, auto&) { return truncate(f.c_str(), 0); }},
      {"ftruncate",
       [](auto& f, auto&) {
         // Opening for writing is not refused because no block is cached for this file, so the
         // refusal has to come from ftruncate itself. Truncating to 1 byte changes the size, so a
         // change would show up in StateOf.
         int fd = open(f.c_str(), O_WRONLY);
         if (fd < 0) return -1;
         return ftruncate(fd, 1);
       }},
      {"open O_TRUNC",
       [](auto& f, auto&) {
         // On a covered file the truncation refuses the open itself, so the errno that reaches
         // InChild is the one set by open.
         int fd = open(f.c_str(), O_WRONLY | O_TRUNC);
         return fd < 0 ? -1 : 0;
       }},
      {"chmod", [](auto& f, auto&) { return chmod(f.c_str(), 0600); }},
      {"chown", [](auto& f, auto&) { return chown(f.c_str(), 1000, 1000); }},
      {"utimes", [](auto& f, auto&) { return utimes(f.c_str(), nullptr); }},
  };
  return ops;
}

// Each operation gets a new covered/plain pair (secret0/plain0, secret1/plain1, ...), because n++
// comes only after both names are built. This way an earlier operation that went through cannot
// disturb a later one. Comparing the file's inode, size, mode and link count shows that the
// refused operation changed nothing.
TEST_F(LsmGuardTest, EveryChangeOfACoveredFileIsRefusedAndAnUncoveredOneGoesThrough) {
  int n = 0;
  for (const FileOp& op : FileOps()) {
    SCOPED_TRACE(op.name);
    std::string secret = Make("folder/secret" + std::to_string(n));
    std::string plain = Make("folder/plain" + std::to_string(n++));
    CoverPath(secret, LsmGuard::kFile);
    FileState before = StateOf(secret);
    EXPECT_EQ(InChild([&] { return op.run(secret, dir_); }), EPERM);
    EXPECT_EQ(StateOf(secret), before);
    EXPECT_EQ(InChild([&] { return op.run(plain, dir_); }), 0);
    // Removes whatever names the plain run left in other/, so the next operation can create them
    // again. The test process is the loader, so it is never refused.
    unlink((dir_ + "/other/moved").c_str());
    unlink((dir_ + "/other/linked").c_str());
    unlink((dir_ + "/other/decoy").c_str());
    unlink((dir_ + "/other/swap").c_str());
  }
}

// Each creation of a name is tried in the covered folder, where it must fail, and then in other/,
// where it must succeed. At the end the covered folder itself must not be removable, since the
// rmdir hook checks folder covers as well.
TEST_F(LsmGuardTest, NothingNewAppearsInACoveredFolder) {
  std::string folder = dir_ + "/folder";
  std::string outside = dir_ + "/outside";
  CoverPath(folder, LsmGuard::kFolder);
  struct Case {
    const char* name;
    std::function<int(const std::string& into)> run;
  } cases[] = {
      {"create", [](auto& into) { int fd = open((into + "/new").c_str(), O_CREAT | O_WRONLY, 0644);
                                  return fd < 0 ? -1 : 0; }},
      {"mkdir", [](auto& into) { return mkdir((into + "/sub").c_str(), 0755); }},
      {"symlink", [](auto& into) { return symlink("/etc/hostname", (into + "/sym").c_str()); }},
      {"mkfifo", [](auto& into) { return mkfifo((into + "/fifo").c_str(), 0644); }},
      {"move in", [&](auto& into) { return rename(outside.c_str(), (into + "/in").c_str()); }},
      {"link in", [&](auto& into) { return link(outside.c_str(), (into + "/ln").c_str()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // outside is made again each round because the successful "move in" renames it into other/;
    // "link in" needs it to exist too.
    Make("outside");
    EXPECT_EQ(InChild([&] { return c.run(folder); }), EPERM);
    EXPECT_EQ(InChild([&] { return c.run(dir_ + "/other"); }), 0);
  }
  EXPECT_EQ(InChild([&] { return rmdir(folder.c_str()); }), EPERM);
}

TEST_F(LsmGuardTest, TheLoaderItselfAndAnsweredRetriesGoThrough) {
  std::string secret = Make("folder/secret");
  CoverPath(secret, LsmGuard::kFile);
  // This chmod comes from the loader's own process, which check() exempts.
  EXPECT_EQ(chmod(secret.c_str(), 0640), 0);  // the filter's own process
  // A refused child asks; once the answer allows it, its retry goes through.
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    int first = chmod(secret.c_str(), 0600) == 0 ? 0 : errno;
    char c;
    // Exit code 90 means the pipe failed and 91 means a wrong result, so the two can be told apart
    // in the status.
    if (read(pipe_fds[0], &c, 1) != 1) _exit(90);
    int retry = chmod(secret.c_str(), 0600) == 0 ? 0 : errno;
    _exit(first == EPERM && retry == 0 ? 0 : 91);
  }
  // Gives the child time to make its first attempt before the allow is entered. If AllowRetry came
  // first, the first chmod would already succeed and the child would exit 91.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  struct stat st {};
  ASSERT_EQ(stat(secret.c_str(), &st), 0);
  ASSERT_EQ(guard_->AllowRetry(uint32_t(pid), st.st_dev, st.st_ino), 0);
  ASSERT_EQ(write(pipe_fds[1], "x", 1), 1);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // Drops the retry entry, so it does not outlast the test under a pid that may be reused.
  guard_->ForgetProcess(uint32_t(pid));
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}

// No cover is needed: the file_open hook looks only at the answers map. With writing set to true,
// only write opens of this one process are refused, and its read open still succeeds.
TEST_F(LsmGuardTest, ACachedBlockIsAnsweredInTheKernelForThatProcessAndKindOfOpenOnly) {
  std::string secret = Make("folder/secret");
  struct stat st {};
  ASSERT_EQ(stat(secret.c_str(), &st), 0);
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  pid_t pid = fork();
  if (pid == 0) {
    char c;
    // The child waits on the pipe until CacheBlock has been entered, so its opens see the block.
    if (read(go[0], &c, 1) != 1) _exit(90);
    int writing = open(secret.c_str(), O_WRONLY);
    int fd = open(secret.c_str(), O_RDONLY);
    _exit(writing < 0 && errno == EPERM && fd >= 0 ? 0 : 91);
  }
  ASSERT_EQ(guard_->CacheBlock(uint32_t(pid), st.st_dev, st.st_ino, true), 0);
  ASSERT_EQ(write(go[1], "x", 1), 1);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // A different process opening the same file for writing is not affected by the block.
  EXPECT_EQ(InChild([&] { int fd = open(secret.c_str(), O_WRONLY); return fd < 0 ? -1 : 0; }), 0);
  guard_->ForgetProcess(uint32_t(pid));
  close(go[0]);
  close(go[1]);
}

TEST_F(LsmGuardTest, DenialsReachTheFilterWithProcessOperationAndFile) {
  std::string secret = Make("folder/secret");
  CoverPath(secret, LsmGuard::kFile);
  struct stat st {};
  ASSERT_EQ(stat(secret.c_str(), &st), 0);
  pid_t child = 0;
  pid_t pid = fork();
  // The exit code is not checked; the test checks the denial record. Draining after waitpid means
  // the refusal has already been submitted to the ring buffer.
  if (pid == 0) _exit(unlink(secret.c_str()) == 0 ? 1 : 0);
  child = pid;
  int status = 0;
  waitpid(pid, &status, 0);
  std::vector<LsmGuard::Denial> seen;
  guard_->DrainDenials([&](const LsmGuard::Denial& d) { seen.push_back(d); });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].pid, uint32_t(child));
  EXPECT_EQ(seen[0].operation, uint32_t(TOLVAN_OP_UNLINK));
  EXPECT_EQ(seen[0].kernel_dev, LsmGuard::KernelDev(st.st_dev));
  EXPECT_EQ(seen[0].ino, st.st_ino);
  // The kernel keeps at most 15 characters of a command name, and the forked child inherits the
  // test binary's name.
  EXPECT_EQ(seen[0].comm, "tolvan_filter_l");  // the test's own name, as the kernel cuts it
}

TEST_F(LsmGuardTest, AFloodOfDenialsIsReportedAtARateAndCounted) {
  std::string secret = Make("folder/secret");
  CoverPath(secret, LsmGuard::kFile);
  // Three times the per-CPU limit for one window, so a single window cannot report them all.
  const int tries = 3 * TOLVAN_DENIALS_PER_WINDOW;
  pid_t pid = fork();
  if (pid == 0) {
    for (int i = 0; i < tries; ++i) chmod(secret.c_str(), 0600);
    _exit(0);
  }
  waitpid(pid, nullptr, 0);
  size_t reported = 0;
  uint64_t dropped = 0;
  guard_->DrainDenials([&](const LsmGuard::Denial& d) {
    ++reported;
    dropped += d.dropped;
  });
  EXPECT_GE(reported, 1u);
  EXPECT_LE(reported, size_t(tries));
  // Each CPU reports at most TOLVAN_DENIALS_PER_WINDOW per window, so two CPUs allow at most twice
  // that, which is fewer than the three times attempted.
  EXPECT_LT(reported, size_t(tries));  // the child ran on at most two CPUs within a second
}

TEST_F(LsmGuardTest, ACoverGoesWithItsFileSoAReusedInodeNumberIsFree) {
  std::string secret = Make("folder/secret");
  CoverPath(secret, LsmGuard::kFile);
  size_t before = guard_->covered_count();
  ASSERT_EQ(unlink(secret.c_str()), 0);  // the filter's own process may
  bool gone = false;
  // The freed inode's entry is removed only when the kernel frees the inode, which may happen
  // after unlink returns. The loop polls for up to 100 × 10 ms.
  for (int i = 0; i < 100 && !gone; ++i) {
    gone = guard_->covered_count() == before - 1;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
}

TEST_F(LsmGuardTest, KillingTheLoaderEndsTheEnforcement) {
  std::string secret = Make("folder/secret");
  CoverPath(secret, LsmGuard::kFile);
  EXPECT_EQ(InChild([&] { return chmod(secret.c_str(), 0600); }), EPERM);
  // Destroying the guard closes its link descriptors, which detaches the programs even though the
  // cover entry was never removed.
  guard_.reset();
  EXPECT_EQ(InChild([&] { return chmod(secret.c_str(), 0600); }), 0);
}

TEST(LsmGuardKernelDev, IsMajorShiftedBy20OrMinor) {
  // Worked values: (8 << 20) | 1 = 8388609. A minor above 255, such as 70000, still fits below bit
  // 20, since it is less than 2^20 = 1048576.
  EXPECT_EQ(LsmGuard::KernelDev(makedev(8, 1)), (8ull << 20) | 1);
  EXPECT_EQ(LsmGuard::KernelDev(makedev(0, 45)), 45ull);
  EXPECT_EQ(LsmGuard::KernelDev(makedev(259, 70000)), (259ull << 20) | 70000);
}

}  // namespace
}  // namespace tolvan

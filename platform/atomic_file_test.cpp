/*
 * Tests WriteFileAtomically and ReadWholeFile inside a fresh folder per test, made by SetUp with
 * mkdtemp and removed by TearDown. Each failure case forces one step to fail: a missing folder at
 * open, a folder as the target at rename, a file-size limit at write, and a read-only folder at
 * open in a child process. Each case then checks the reported FileStep and that the error text
 * holds the path and the system's reason. EntryCount shows that no temporary file is left in the
 * folder afterwards.
 */
#include "platform/atomic_file.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tolvan::platform {
namespace {

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tolvan-atomic-XXXXXX";
    // mkdtemp rewrites the XXXXXX in `pattern` itself, so the buffer holds the created folder's
    // name afterwards; an ASSERT failing in SetUp stops the test before its body runs.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  // Removes the folder with everything the test made in it.
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  std::string Read(const std::string& path) {
    std::string bytes, error;
    // The 1 << 20 byte limit is far above any content these tests write; a failed read is reported
    // with its error text and an empty result.
    EXPECT_EQ(ReadWholeFile(path, 1 << 20, &bytes, &error), 0) << error;
    return bytes;
  }
  // Names in the folder, to prove no temporary file is left behind.
  int EntryCount() {
    int count = 0;
    DIR* d = opendir(dir_.c_str());
    while (dirent* e = readdir(d)) {
      // readdir also returns "." and "..", so skipping them makes an empty folder count 0.
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") ++count;
    }
    closedir(d);
    return count;
  }

  std::string dir_;
};

TEST_F(AtomicFileTest, WritesAndReplacesKeepingTheMode) {
  std::string path = dir_ + "/Setting.xml";
  std::string error;
  ASSERT_EQ(WriteFileAtomically(path, "first", &error), 0) << error;
  // The mode is changed between the two writes so that the check after the replacement shows the
  // mode was carried over.
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  ASSERT_EQ(WriteFileAtomically(path, "second", &error), 0) << error;
  EXPECT_EQ(Read(path), "second");
  struct stat st{};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // & 07777 drops the file-type bits of st_mode and keeps only the permission bits.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // Only the target is counted; a leftover temporary file would make this 2.
  EXPECT_EQ(EntryCount(), 1);
}

TEST_F(AtomicFileTest, MissingFolderNamesThePathAndReason) {
  std::string path = dir_ + "/missing/Setting.xml";
  std::string error;
  FileStep step = FileStep::kNone;
  EXPECT_EQ(WriteFileAtomically(path, "x", &error, &step), -1);
  // The temporary file cannot be created in a folder that does not exist, so the failure comes at
  // the open step, with the ENOENT text.
  EXPECT_EQ(step, FileStep::kOpen);
  EXPECT_NE(error.find(dir_ + "/missing/Setting.xml"), std::string::npos) << error;
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

TEST_F(AtomicFileTest, TargetThatIsAFolderFailsAndLeavesNoTemporary) {
  std::string path = dir_ + "/folder";
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
  std::string error;
  FileStep step = FileStep::kNone;
  EXPECT_EQ(WriteFileAtomically(path, "x", &error, &step), -1);
  // The temporary file can be created in dir_, but renaming a file over a folder fails, so the
  // step is kRename; the count of 1 is the folder alone, showing that the temporary file was
  // removed.
  EXPECT_EQ(step, FileStep::kRename);
  EXPECT_NE(error.find(path), std::string::npos) << error;
  EXPECT_EQ(EntryCount(), 1);
}

TEST_F(AtomicFileTest, ShortWriteKeepsTheOldFile) {
  // A file-size limit makes the kernel refuse the write part way, as a full disk does.
  std::string path = dir_ + "/Setting.xml";
  std::string error;
  ASSERT_EQ(WriteFileAtomically(path, "old content", &error), 0) << error;
  struct rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process when a write passes RLIMIT_FSIZE; with the signal ignored,
  // the write returns EFBIG instead, whose text is "File too large".
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // With a 4096-byte limit, the 100000-byte write below stops part way.
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  FileStep step = FileStep::kNone;
  int result = WriteFileAtomically(path, std::string(100000, 'x'), &error, &step);
  // The limit and the handler are restored right after the call, before any check, so later reads
  // and tests run without them.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(step, FileStep::kWrite);
  EXPECT_NE(error.find("File too large"), std::string::npos) << error;
  EXPECT_EQ(Read(path), "old content");
  EXPECT_EQ(EntryCount(), 1);
}

TEST_F(AtomicFileTest, ReadOnlyFolderFails) {
  // Root ignores folder permissions, so the attempt runs in a child that drops to nobody.
  ASSERT_EQ(chmod(dir_.c_str(), 0555), 0);
  std::string path = dir_ + "/Setting.xml";
  // The uid change happens only in the child, so the parent keeps its rights to restore the mode
  // and clean up.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Exit code 3 marks a failed uid change, apart from 1, which marks a wrong result.
    if (geteuid() == 0 && setuid(65534) != 0) _exit(3);
    std::string error;
    FileStep step = FileStep::kNone;
    int result = WriteFileAtomically(path, "x", &error, &step);
    bool named = error.find(dir_) != std::string::npos &&
                 error.find("Permission denied") != std::string::npos;
    // The child's EXPECTs would not reach the parent, so the verdict travels as the exit status;
    // _exit leaves without running the test framework's exit handling in the child.
    _exit(result == -1 && step == FileStep::kOpen && named ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Write permission comes back before the assertions, so TearDown can remove the folder even when
  // one of them fails.
  chmod(dir_.c_str(), 0755);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Zero entries: the refused attempt created nothing in the read-only folder.
  EXPECT_EQ(EntryCount(), 0);
}

TEST_F(AtomicFileTest, ReadRefusesMissingAndTooLargeFiles) {
  std::string bytes, error;
  FileStep step = FileStep::kNone;
  EXPECT_EQ(ReadWholeFile(dir_ + "/none", 10, &bytes, &error, &step), -1);
  EXPECT_EQ(step, FileStep::kOpen);
  EXPECT_NE(error.find(dir_ + "/none"), std::string::npos);
  // An 11-byte file against a limit of 10 is one byte over, so it fails with kTooLarge; the same
  // file with a limit of 11 is read whole.
  ASSERT_EQ(WriteFileAtomically(dir_ + "/big", std::string(11, 'x'), &error), 0);
  EXPECT_EQ(ReadWholeFile(dir_ + "/big", 10, &bytes, &error, &step), -1);
  EXPECT_EQ(step, FileStep::kTooLarge);
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(ReadWholeFile(dir_ + "/big", 11, &bytes, &error, &step), 0);
  EXPECT_EQ(bytes, std::string(11, 'x'));
  // A folder passed as the path fails at kOpen, not at the read.
  EXPECT_EQ(ReadWholeFile(dir_, 10, &bytes, &error, &step), -1);
  EXPECT_EQ(step, FileStep::kOpen);
}

// Only a regular file is read, never through a final symbolic link, and nothing put in the
// file's place (a FIFO nobody writes to, a device) can hold the reader.
TEST_F(AtomicFileTest, ReadRefusesSymbolicLinksFifosAndDevicesAtOnce) {
  std::string bytes, error;
  ASSERT_EQ(WriteFileAtomically(dir_ + "/real", "x", &error), 0);
  ASSERT_EQ(symlink((dir_ + "/real").c_str(), (dir_ + "/link").c_str()), 0);
  ASSERT_EQ(mkfifo((dir_ + "/fifo").c_str(), 0600), 0);
  // Each case pairs a path with text that the error must contain.
  struct Case {
    std::string path;
    const char* reason;
  } cases[] = {
      {dir_ + "/link", "a symbolic link, not followed"},
      {dir_ + "/fifo", "not a regular file"},
      {"/dev/zero", "not a regular file"},
  };
  for (const Case& c : cases) {
    FileStep step = FileStep::kNone;
    EXPECT_EQ(ReadWholeFile(c.path, 1 << 20, &bytes, &error, &step), -1) << c.path;
    EXPECT_EQ(step, FileStep::kOpen) << c.path;
    EXPECT_NE(error.find(c.path), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    // A refused read leaves *bytes empty.
    EXPECT_TRUE(bytes.empty());
  }
  // The plain file written above is still read normally.
  EXPECT_EQ(ReadWholeFile(dir_ + "/real", 10, &bytes, &error), 0);
  EXPECT_EQ(bytes, "x");
}

}  // namespace
}  // namespace tolvan::platform

/*
 * Tests the /proc/<tid>/syscall helpers: parsing of the text line, classification of call numbers
 * for the build's architecture, the write test on open flags, and reading the flags of threads
 * that are not in an open. The last test keeps a second thread spinning so that the bounded
 * retries on "running" run out.
 */
#include "platform/syscall_flags.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace tolvan::platform {
namespace {

TEST(SyscallFlagsTest, ParsesTheProcLine) {
  SyscallSnapshot s;
  // An openat line: AT_FDCWD as 32-bit hex, the path pointer, flags 0x241
  // (O_WRONLY|O_CREAT|O_TRUNC), the mode, two unused arguments, then sp and pc.
  ASSERT_EQ(ParseSyscallLine("257 0xffffff9c 0x7ffd1000 0x241 0x1b6 0x0 0x0 0x7ffd 0x7f00\n", &s),
            0);
  EXPECT_EQ(s.nr, 257);
  EXPECT_EQ(s.args[2], 0x241u);
  EXPECT_EQ(ParseSyscallLine("running\n", &s), -1);
  EXPECT_EQ(ParseSyscallLine("-1 0x7ffd 0x7f00\n", &s), -1);
  // Only two arguments are given, but the parser needs all six, so it fails.
  EXPECT_EQ(ParseSyscallLine("257 0x1 0x2\n", &s), -1);
  EXPECT_EQ(ParseSyscallLine("", &s), -1);
}

TEST(SyscallFlagsTest, ClassifiesOpenFamily) {
  EXPECT_EQ(ClassifySyscall(SYS_openat), SyscallKind::kOpenat);
  EXPECT_EQ(ClassifySyscall(SYS_openat2), SyscallKind::kOpenat2);
  EXPECT_EQ(ClassifySyscall(SYS_execve), SyscallKind::kExec);
  EXPECT_EQ(ClassifySyscall(SYS_read), SyscallKind::kOther);
#if defined(__x86_64__)
  EXPECT_EQ(ClassifySyscall(SYS_open), SyscallKind::kOpen);
  EXPECT_EQ(ClassifySyscall(SYS_creat), SyscallKind::kCreat);
  EXPECT_EQ(ClassifySyscall(5), SyscallKind::kOpen);      // i386 open
  EXPECT_EQ(ClassifySyscall(295), SyscallKind::kOpenat);  // i386 openat
#endif
}

TEST(SyscallFlagsTest, WriteIntent) {
  struct Case {
    uint64_t flags;
    bool write;
  } cases[] = {
      {O_RDONLY, false},          {O_RDONLY | O_CLOEXEC, false}, {O_WRONLY, true},
      {O_RDWR, true},             {O_RDONLY | O_TRUNC, true},    {O_RDONLY | O_CREAT, true},
      {O_TMPFILE | O_RDWR, true}, {O_RDONLY | O_DIRECTORY, false},
  };
  for (const Case& c : cases) EXPECT_EQ(OpenFlagsWrite(c.flags), c.write) << c.flags;
}

TEST(SyscallFlagsTest, OwnThreadOutsideAnOpenCannotBeRead) {
  // This thread is running (reading its own file), never inside an open.
  uint64_t flags = 0;
  // While it reads its own file, this thread is running, so every retry still sees "running" and
  // the parse fails.
  EXPECT_EQ(ReadOpenFlags(static_cast<uint32_t>(gettid()), &flags), -1);
  // This tid is above the kernel's largest pid, so opening its /proc file fails.
  EXPECT_EQ(ReadOpenFlags(0x7ffffff0u, &flags), -1);
  // Another thread that keeps running: asked again a bounded number of times, then unknown.
  std::atomic<bool> stop{false};
  std::atomic<pid_t> tid{0};
  // The spinner never blocks, so its file keeps showing "running" through every retry.
  std::thread spinner([&] {
    tid = gettid();
    while (!stop) {
    }
  });
  while (tid == 0) std::this_thread::yield();
  EXPECT_EQ(ReadOpenFlags(static_cast<uint32_t>(tid.load()), &flags), -1);
  stop = true;
  spinner.join();
}

}  // namespace
}  // namespace tolvan::platform

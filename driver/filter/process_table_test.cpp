/*
 * Tests ProcessTable against the live kernel, using this test process, a std::thread, pid 2 and a
 * reaped child. They check that a thread resolves to its process's identity, that new pidfds are
 * handed to the caller, and that Exited tells process entries from thread entries. They also check
 * that a vanished pid fails and that a full table evicts another entry rather than the caller's
 * own process.
 */
#include "driver/filter/process_table.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "platform/process_identity.h"

namespace tolvan {
namespace {

TEST(ProcessTableTest, ThreadsBelongToTheirProcessWithItsStartTime) {
  ProcessTable table;
  ProcessLookup found;
  const uint32_t self = static_cast<uint32_t>(getpid());
  ASSERT_EQ(table.Lookup(self, &found), 0);
  EXPECT_EQ(found.facts.identity.pid, self);
  EXPECT_EQ(found.facts.identity.start_time, platform::ProcessStartTime(self));
  EXPECT_FALSE(found.facts.kernel_thread);
  // The first lookup of a process adds it and reports exactly one pidfd under its pid.
  ASSERT_EQ(found.new_count, 1);  // new: the caller watches its pidfd
  EXPECT_EQ(found.new_ids[0], self);
  const int process_fd = found.new_fds[0];

  int thread_fd = -1;
  uint32_t thread_id = 0;
  std::thread([&] {
    thread_id = static_cast<uint32_t>(gettid());
    ProcessLookup from_thread;
    ASSERT_EQ(table.Lookup(thread_id, &from_thread), 0);
    EXPECT_EQ(from_thread.facts.identity, found.facts.identity);
    // The thread itself is remembered where the kernel gives pidfds for threads.
    ASSERT_LE(from_thread.new_count, 1);
    if (from_thread.new_count == 1) {
      EXPECT_EQ(from_thread.new_ids[0], thread_id);
      thread_fd = from_thread.new_fds[0];
      ProcessLookup again;
      ASSERT_EQ(table.Lookup(thread_id, &again), 0);
      // The second lookup finds the thread entry and goes through it to its process, so nothing
      // new is reported.
      EXPECT_EQ(again.new_count, 0);
      EXPECT_EQ(again.facts.identity, found.facts.identity);
    }
  }).join();
  if (thread_fd >= 0) {
    // The thread's pidfd says when it has gone; forgetting it leaves the process known.
    pollfd p{thread_fd, POLLIN, 0};
    // The thread has been joined, so its pidfd should already be readable; the wait is bounded at
    // 2 s.
    EXPECT_EQ(poll(&p, 1, 2000), 1);
    EXPECT_FALSE(table.Exited(thread_id, thread_fd)) << "a thread is not a process";
  }
  // Only the process entry remains, whether or not a thread entry was ever added.
  EXPECT_EQ(table.size(), 1u);
  EXPECT_TRUE(table.Exited(self, process_fd));
  EXPECT_EQ(table.size(), 0u);
}

TEST(ProcessTableTest, KernelThreadsAreRecognisedAndGoneThreadsFail) {
  ProcessTable table;
  ProcessLookup found;
  // kthreadd is pid 2 on Linux.
  if (table.Lookup(2, &found) == 0) {
    EXPECT_TRUE(found.facts.kernel_thread);
  }
  pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  // The child has been reaped, so neither a pidfd nor /proc can reach it and the lookup fails.
  EXPECT_EQ(table.Lookup(static_cast<uint32_t>(child), &found), -1);
}

TEST(ProcessTableTest, AFullTableMakesRoom) {
  // With capacity 1, looking up the parent evicts this process's entry; evicted_pid names it
  // because it was a process entry.
  ProcessTable table(1);
  ProcessLookup found;
  ASSERT_EQ(table.Lookup(static_cast<uint32_t>(getpid()), &found), 0);
  ASSERT_EQ(table.Lookup(static_cast<uint32_t>(getppid()), &found), 0);
  EXPECT_EQ(found.evicted_pid, static_cast<uint32_t>(getpid()));
  EXPECT_EQ(table.size(), 1u);
  // A thread makes room for itself without pushing out its own process.
  std::thread([&] {
    // Capacity 2 holds the parent and this process; adding the thread's own entry must evict the
    // parent, because Add skips the entry of the thread's process.
    ProcessTable small(2);
    ProcessLookup from_thread;
    ASSERT_EQ(small.Lookup(static_cast<uint32_t>(getppid()), &from_thread), 0);
    ASSERT_EQ(small.Lookup(static_cast<uint32_t>(gettid()), &from_thread), 0);
    ASSERT_EQ(small.Lookup(static_cast<uint32_t>(gettid()), &from_thread), 0);
    EXPECT_EQ(from_thread.facts.identity.pid, static_cast<uint32_t>(getpid()));
  }).join();
}

}  // namespace
}  // namespace tolvan

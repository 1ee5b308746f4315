#include "driver/filter/process_table.h"

#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "platform/process_identity.h"

namespace tolvan {
namespace {

TEST(ProcessTableTest, ThreadsBelongToTheirProcessWithItsStartTime) {
  ProcessTable table;
  ProcessFacts facts;
  int pidfd = -1;
  uint32_t evicted = 0;
  const uint32_t self = static_cast<uint32_t>(getpid());
  ASSERT_EQ(table.Lookup(self, &facts, &pidfd, &evicted), 0);
  EXPECT_EQ(facts.identity.pid, self);
  EXPECT_EQ(facts.identity.start_time, platform::ProcessStartTime(self));
  EXPECT_FALSE(facts.kernel_thread);
  EXPECT_GE(pidfd, 0);  // new: the caller watches it
  std::thread([&] {
    ProcessFacts thread_facts;
    int again = -1;
    ASSERT_EQ(table.Lookup(static_cast<uint32_t>(gettid()), &thread_facts, &again, &evicted), 0);
    EXPECT_EQ(thread_facts.identity, facts.identity);
    EXPECT_EQ(again, -1);  // known already
  }).join();
  EXPECT_EQ(table.size(), 1u);
  EXPECT_TRUE(table.Exited(self, pidfd));
  EXPECT_EQ(table.size(), 0u);
}

TEST(ProcessTableTest, KernelThreadsAreRecognisedAndGoneThreadsFail) {
  ProcessTable table;
  ProcessFacts facts;
  int pidfd = -1;
  uint32_t evicted = 0;
  // kthreadd is pid 2 on Linux.
  if (table.Lookup(2, &facts, &pidfd, &evicted) == 0) {
    EXPECT_TRUE(facts.kernel_thread);
  }
  pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(table.Lookup(static_cast<uint32_t>(child), &facts, &pidfd, &evicted), -1);
}

TEST(ProcessTableTest, AFullTableMakesRoom) {
  ProcessTable table(1);
  ProcessFacts facts;
  int pidfd = -1;
  uint32_t evicted = 0;
  ASSERT_EQ(table.Lookup(static_cast<uint32_t>(getpid()), &facts, &pidfd, &evicted), 0);
  ASSERT_EQ(table.Lookup(static_cast<uint32_t>(getppid()), &facts, &pidfd, &evicted), 0);
  EXPECT_EQ(evicted, static_cast<uint32_t>(getpid()));
  EXPECT_EQ(table.size(), 1u);
}

}  // namespace
}  // namespace tolvan

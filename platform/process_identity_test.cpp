/*
 * Checks that an identity matches a live process only while that process runs with the same start
 * time, and that a pid with no process reads a start time of 0.
 */
#include "platform/process_identity.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tolvan::platform {
namespace {

TEST(ProcessIdentity, LiveProcessHasStartTimeAndEndsWithIt) {
  ProcessIdentity self = IdentifyProcess(static_cast<uint32_t>(getpid()));
  EXPECT_NE(self.start_time, 0u);
  EXPECT_TRUE(IsProcessAlive(self));

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child waits here until the test kills it.
    pause();
    _exit(0);
  }
  ProcessIdentity id = IdentifyProcess(static_cast<uint32_t>(child));
  ASSERT_NE(id.start_time, 0u);
  EXPECT_TRUE(IsProcessAlive(id));
  // Same pid, other start time: a recycled pid is a different process.
  EXPECT_FALSE(IsProcessAlive({id.pid, id.start_time + 1}));
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_FALSE(IsProcessAlive(id));
  // Once reaped, the child's /proc entry is gone, so its start time reads 0.
  EXPECT_EQ(ProcessStartTime(static_cast<uint32_t>(child)), 0u);
}

TEST(ProcessIdentity, UnknownPidsReadZero) {
  EXPECT_EQ(ProcessStartTime(0), 0u);
  EXPECT_EQ(ProcessStartTime(0x7fffffff), 0u);
  EXPECT_FALSE(IsProcessAlive({123, 0}));
}

}  // namespace
}  // namespace tolvan::platform

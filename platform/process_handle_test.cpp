/*
 * Checks the system process handle source against a real forked child. A handle opened on the
 * child's identity sees it run and can kill it. After the child is reaped, the handle reports that
 * it ended and refuses to signal it again. Open refuses a wrong start time, an unknown start time
 * and pid 0.
 */
#include "platform/process_handle.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tolvan::platform {
namespace {

// A child that waits to be ended; reaped by the destructor.
class Child {
 public:
  Child() {
    pid_ = fork();
    if (pid_ == 0) {
      // The child blocks until a signal ends it: SIGKILL from the test or the destructor.
      for (;;) pause();
    }
  }
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Reap();
    }
  }
  void Reap() {
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    // Clearing the pid keeps the destructor from killing a number that another process may hold by
    // then.
    pid_ = -1;
  }
  uint32_t pid() const { return static_cast<uint32_t>(pid_); }

 private:
  pid_t pid_ = -1;
};

TEST(ProcessHandle, WatchesAndEndsTheProcessItWasOpenedOn) {
  Child child;
  ASSERT_GT(child.pid(), 0u);
  ProcessIdentity identity = IdentifyProcess(child.pid());
  ASSERT_NE(identity.start_time, 0u);
  std::unique_ptr<ProcessHandle> handle = SystemProcessHandles().Open(identity);
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(handle->IsRunning());
  EXPECT_EQ(handle->Terminate(), 0);
  // Reaping first means the process has surely ended when IsRunning is asked.
  child.Reap();
  EXPECT_FALSE(handle->IsRunning());
  EXPECT_EQ(handle->Terminate(), -1) << "an ended process cannot be signalled";
}

TEST(ProcessHandle, RefusesAnIdentityThatIsNotTheRunningProcess) {
  Child child;
  ProcessIdentity identity = IdentifyProcess(child.pid());
  // Same pid, another start time: the process that once held the pid.
  ProcessIdentity earlier{identity.pid, identity.start_time - 1};
  EXPECT_EQ(SystemProcessHandles().Open(earlier), nullptr);
  EXPECT_EQ(SystemProcessHandles().Open({identity.pid, 0}), nullptr) << "start time unknown";
  EXPECT_EQ(SystemProcessHandles().Open({0, 1}), nullptr);
}

}  // namespace
}  // namespace tolvan::platform

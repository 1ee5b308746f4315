/*
 * Drives the worker base through small derived workers, each built to reach one path: a body that
 * waits on the stop event, one that returns at once, ones that throw each kind of exception, one
 * that ignores the stop request, and one that stops itself. The tests call Start, Stop, WaitForEnd
 * and Terminate from the test thread and check the running flag, the run counts and the
 * fatal-error log, which a scratch-folder fixture keeps apart for each test.
 */
#include "common/thread_skeleton.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "common/fatal_error_log_testing.h"

// Named (not anonymous) so that the type name in the report is predictable.
namespace thread_skeleton_test {

using tolvan::CThreadSkeleton;
using tolvan::kWaitInfinite;

// Loops until asked to stop, counting its runs.
class LoopingWorker : public CThreadSkeleton {
 public:
  // Stop is called here as well because Run touches runs and inside, which are destroyed before
  // the base destructor runs.
  ~LoopingWorker() override { Stop(); }
  std::atomic<int> runs{0};
  std::atomic<bool> inside{false};

 protected:
  void Run() override {
    ++runs;
    inside = true;
    // Blocks until Stop or Terminate sets the event; Start resets it, so a second run blocks again
    // instead of falling straight through.
    StopEvent().Wait(kWaitInfinite);
    inside = false;
  }
};

// Returns at once.
class OneShotWorker : public CThreadSkeleton {
 public:
  ~OneShotWorker() override { Stop(); }
  std::atomic<int> runs{0};

 protected:
  void Run() override { ++runs; }
};

enum class Escape { kOutOfMemory, kLibrary, kOther };

class ThrowingWorker : public CThreadSkeleton {
 public:
  explicit ThrowingWorker(Escape escape) : escape_(escape) {}
  ~ThrowingWorker() override { Stop(); }

 protected:
  void Run() override {
    switch (escape_) {
      case Escape::kOutOfMemory: throw std::bad_alloc();
      case Escape::kLibrary: throw std::runtime_error("boom");
      case Escape::kOther: throw 42;
    }
  }

 private:
  Escape escape_;
};

// Ignores the stop event until released.
class StubbornWorker : public CThreadSkeleton {
 public:
  ~StubbornWorker() override {
    // Release comes first: Run never looks at the stop event, so Stop alone would wait forever.
    release.Set();
    Stop();
  }
  tolvan::CSyncEvent release{true, false};

 protected:
  void Run() override { release.Wait(kWaitInfinite); }
};

// Calls Stop on itself, which must not wait for itself.
class SelfStoppingWorker : public CThreadSkeleton {
 public:
  ~SelfStoppingWorker() override { Stop(); }
  std::atomic<bool> returned_from_stop{false};

 protected:
  void Run() override {
    // Start holds the control lock until it returns, so this Stop may block briefly; it then sees
    // that the thread is itself and returns after only setting the stop event.
    Stop();
    returned_from_stop = true;
  }
};

// Spins with yields; used to be sure Run has begun before the test stops the worker.
void WaitUntil(const std::atomic<bool>& flag) {
  while (!flag.load()) std::this_thread::yield();
}

TEST(ThreadSkeleton, StartsStopsAndStartsAgain) {
  LoopingWorker worker;
  EXPECT_FALSE(worker.IsRunning());
  ASSERT_EQ(worker.Start(), 0);
  WaitUntil(worker.inside);
  EXPECT_TRUE(worker.IsRunning());
  worker.Stop();
  // Stop has joined the thread, and Body clears the running flag before it returns, so nothing is
  // left to race here.
  EXPECT_FALSE(worker.IsRunning());
  EXPECT_FALSE(worker.inside);

  ASSERT_EQ(worker.Start(), 0);  // the stop event is reset by Start
  WaitUntil(worker.inside);
  worker.Stop();
  EXPECT_EQ(worker.runs, 2);
}

TEST(ThreadSkeleton, StartOnARunningWorkerIsRefused) {
  LoopingWorker worker;
  ASSERT_EQ(worker.Start(), 0);
  // The compare-exchange on the running flag fails while the first thread lives, and the refusal
  // leaves that thread alone.
  EXPECT_EQ(worker.Start(), -1);
  EXPECT_TRUE(worker.IsRunning());
  worker.Stop();
  EXPECT_EQ(worker.runs, 1);
}

TEST(ThreadSkeleton, AWorkerThatReturnedEndsAndMayRunAgain) {
  OneShotWorker worker;
  ASSERT_EQ(worker.Start(), 0);
  EXPECT_EQ(worker.WaitForEnd(kWaitInfinite), 1);
  EXPECT_FALSE(worker.IsRunning());
  worker.Stop();  // returns at once
  ASSERT_EQ(worker.Start(), 0);
  worker.Stop();
  EXPECT_EQ(worker.runs, 2);
}

TEST(ThreadSkeleton, NeverStartedWorkerStopsAndWaitsAtOnce) {
  LoopingWorker worker;
  worker.Stop();
  // ended_ starts true, so a never-started worker counts as ended even with a zero timeout, and
  // Terminate turns that 1 into 0.
  EXPECT_EQ(worker.WaitForEnd(0), 1);
  EXPECT_EQ(worker.Terminate(0), 0);
  EXPECT_EQ(worker.runs, 0);
}

TEST(ThreadSkeleton, AGivenStackSizeIsUsable) {
  LoopingWorker worker;
  // 256 KiB is 262144 bytes, raised to the system minimum if that is larger.
  ASSERT_EQ(worker.Start(256), 0);
  WaitUntil(worker.inside);
  worker.Stop();
  EXPECT_EQ(worker.runs, 1);
}

struct EscapeCase {
  const char* name;
  Escape escape;
  const char* message;
};

class ThreadSkeletonEscape : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(ThreadSkeletonEscape, WritesTheRecordAndEndsTheWorker) {
  tolvan::test_support::ScopedFatalErrorFolder scratch;
  ThrowingWorker worker(GetParam().escape);
  ASSERT_EQ(worker.Start(), 0);
  EXPECT_EQ(worker.WaitForEnd(kWaitInfinite), 1);
  EXPECT_FALSE(worker.IsRunning());
  // The record is the demangled dynamic type, here the namespaced test class, a separator, then
  // the message chosen by what escaped.
  EXPECT_EQ(scratch.ReadLog(),
            std::string("thread_skeleton_test::ThrowingWorker : ") + GetParam().message + "\n");
  // The worker can be started again after dying.
  EXPECT_EQ(worker.Start(), 0);
  worker.Stop();
}

INSTANTIATE_TEST_SUITE_P(
    Escapes, ThreadSkeletonEscape,
    ::testing::Values(
        EscapeCase{"OutOfMemory", Escape::kOutOfMemory, tolvan::kThreadOutOfMemoryMessage},
        EscapeCase{"LibraryException", Escape::kLibrary, tolvan::kThreadLibraryExceptionMessage},
        EscapeCase{"AnyOtherThrow", Escape::kOther, tolvan::kThreadUnhandledExceptionMessage}),
    [](const ::testing::TestParamInfo<EscapeCase>& info) { return info.param.name; });

TEST(ThreadSkeleton, TwoFatalErrorsInARowLeaveOnlyTheSecond) {
  tolvan::test_support::ScopedFatalErrorFolder scratch;
  ThrowingWorker first(Escape::kOther);
  ThrowingWorker second(Escape::kOutOfMemory);
  ASSERT_EQ(first.Start(), 0);
  // Stop waits for the first worker to end, so its record is complete before the second worker
  // writes.
  first.Stop();
  ASSERT_EQ(second.Start(), 0);
  second.Stop();
  EXPECT_EQ(scratch.ReadLog(), std::string("thread_skeleton_test::ThrowingWorker : ") +
                                   tolvan::kThreadOutOfMemoryMessage + "\n");
}

TEST(ThreadSkeleton, TerminateWaitsABoundedTimeAndNeverKills) {
  StubbornWorker worker;
  ASSERT_EQ(worker.Start(), 0);
  // 20 ms pass without an end: -1, with the stop event still set and the thread still running.
  EXPECT_EQ(worker.Terminate(20), -1);
  EXPECT_TRUE(worker.IsRunning());
  EXPECT_TRUE(worker.StopEvent().IsSet());
  worker.release.Set();
  // Once released, Run returns; the unbounded wait sees the end and reaps the thread, giving 0.
  EXPECT_EQ(worker.Terminate(kWaitInfinite), 0);
  EXPECT_FALSE(worker.IsRunning());
}

TEST(ThreadSkeleton, StopFromTheWorkerItselfDoesNotWaitForItself) {
  SelfStoppingWorker worker;
  ASSERT_EQ(worker.Start(), 0);
  EXPECT_EQ(worker.WaitForEnd(kWaitInfinite), 1);
  EXPECT_TRUE(worker.returned_from_stop);
}

}  // namespace thread_skeleton_test

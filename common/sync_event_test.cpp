/*
 * Tests the event, the semaphore and WaitAny, including manual versus automatic reset, failure
 * without a handle, wakes across threads, which position is reported, lists cut off by a null, and
 * semaphore count limits. The tests that use threads sleep briefly so that the signal usually
 * arrives after the waiter is blocked. Their checks hold whichever thread runs first, except in
 * the close race, where the test accepts either result.
 */
#include "common/sync_event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "common/sync_semaphore.h"

namespace tolvan {
namespace {

TEST(SyncEvent, ManualResetStaysSetForEveryWaitUntilReset) {
  CSyncEvent event(true, false);
  // Wait(0) sets its deadline to now, so after one failed TryTake the wait_until returns false at
  // once and the result is 0.
  EXPECT_EQ(event.Wait(0), 0);
  ASSERT_EQ(event.Set(), 0);
  // A manual-reset state is built with consumed_by_wait false, so TryTake leaves the count at 1
  // and the next wait passes as well.
  EXPECT_EQ(event.Wait(0), 1);
  EXPECT_EQ(event.Wait(0), 1);
  EXPECT_TRUE(event.IsSet());
  ASSERT_EQ(event.Reset(), 0);
  EXPECT_FALSE(event.IsSet());
  EXPECT_EQ(event.Wait(0), 0);
}

TEST(SyncEvent, AutomaticResetLetsOneWaitThrough) {
  CSyncEvent event(false, true);
  EXPECT_TRUE(event.IsSet());  // looking does not consume
  EXPECT_EQ(event.Wait(0), 1);
  EXPECT_EQ(event.Wait(0), 0);
  event.Set();
  // SetCount assigns the count and does not add to it, so two Sets still leave a count of 1 and
  // let only one wait through.
  event.Set();  // setting a set event changes nothing
  EXPECT_EQ(event.Wait(0), 1);
  EXPECT_EQ(event.Wait(0), 0);
}

TEST(SyncEvent, WithoutAHandleEveryOperationFails) {
  CSyncEvent event;
  EXPECT_FALSE(event.IsValid());
  EXPECT_EQ(event.Set(), -1);
  EXPECT_EQ(event.Reset(), -1);
  EXPECT_EQ(event.Wait(0), -1);
  EXPECT_FALSE(event.IsSet());
  CSyncEvent good(true, true);
  // The object without a handle makes the whole call return -1 before any waiting, even though the
  // first object is set.
  EXPECT_EQ(WaitAny(0, &good, &event), -1);
  // The list ends at the first null, so it is empty here.
  EXPECT_EQ(WaitAny(0, nullptr), -1);
}

TEST(SyncEvent, CreateReplacesTheHandle) {
  CSyncEvent event(true, true);
  // Create swaps in a fresh unset state, so the earlier set state no longer counts.
  ASSERT_EQ(event.Create(true, false), 0);
  EXPECT_EQ(event.Wait(0), 0);
  event.Close();
  EXPECT_FALSE(event.IsValid());
}

TEST(SyncEvent, WakesAWaiterOnAnotherThread) {
  CSyncEvent event(false, false);
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    event.Set();
  });
  EXPECT_EQ(event.Wait(kWaitInfinite), 1);
  setter.join();
}

TEST(SyncEvent, ASetOfAnAutomaticEventReleasesExactlyOneOfTwoWaiters) {
  CSyncEvent event(false, false);
  std::atomic<int> passed{0};
  auto waiter = [&] {
    if (event.Wait(kWaitInfinite) == 1) ++passed;
  };
  std::thread a(waiter), b(waiter);
  event.Set();
  while (passed.load() == 0) std::this_thread::yield();
  // After the first waiter passes, this sleep gives the second thread time to pass too if the same
  // signal could release it.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(passed.load(), 1);
  event.Set();
  a.join();
  b.join();
  EXPECT_EQ(passed.load(), 2);
}

TEST(WaitAny, TimesOutWithZeroAfterTheTimeout) {
  CSyncEvent a(true, false), b(false, false);
  auto begin = std::chrono::steady_clock::now();
  // Neither event is ever set, so the loop ends only when the deadline passes.
  EXPECT_EQ(WaitAny(30, &a, &b), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(30));
}

TEST(WaitAny, ReportsTheLowestSignalledPositionAndTakesOnlyThat) {
  CSyncEvent a(true, false), b(false, true), c(false, true), d(true, true);
  // The TryTake loop stops at the first success, so b at position 2 is taken and c is only looked
  // at, not taken.
  EXPECT_EQ(WaitAny(0, &a, &b, &c, &d), 2);
  EXPECT_FALSE(b.IsSet());
  EXPECT_TRUE(c.IsSet());
  EXPECT_EQ(WaitAny(0, &a, &b, &c, &d), 3);
  EXPECT_EQ(WaitAny(0, &a, &b, &c, &d), 4);
  EXPECT_EQ(WaitAny(0, &a, &b, &c, &d), 4);  // manual reset: still set
}

TEST(WaitAny, TheListEndsAtTheFirstNull) {
  CSyncEvent a(true, false), c(true, true);
  // c is set, but it comes after the null and is never looked at, so the call times out.
  EXPECT_EQ(WaitAny(0, &a, nullptr, &c), 0);
}

TEST(WaitAny, WakesOnAnyOfSeveralObjects) {
  CSyncEvent stop(true, false);
  // The semaphore starts with 0 units and a maximum of 1.
  CSyncSemaphore permit(0, 1);
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    permit.Release();
  });
  EXPECT_EQ(WaitAny(kWaitInfinite, &stop, &permit), 2);
  releaser.join();
  // WaitAny's TryTake took the unit that Release added, so none is left.
  EXPECT_EQ(permit.Wait(0), 0);  // the unit was taken
}

TEST(WaitAny, ClosingAHandleWhileAnotherThreadWaitsIsHarmless) {
  // Whether the waiter took its copy of the handle before the close is up to the scheduler:
  // if it did, it times out (0); if not, it finds the handle closed (-1). Either way nothing
  // crashes, hangs or touches freed state, which is what the rounds check.
  for (int round = 0; round < 20; ++round) {
    auto event = std::make_unique<CSyncEvent>(true, false);
    std::atomic<int> result{-2};
    // The raw pointer stays valid because the unique_ptr outlives the join, so only the handle is
    // closed while the waiter runs.
    std::thread waiter([&, raw = event.get()] { result = raw->Wait(20); });
    // Sleeping 0, 1 or 2 ms changes which side of the close the waiter takes its copy of the
    // handle.
    std::this_thread::sleep_for(std::chrono::milliseconds(round % 3));
    event->Close();
    waiter.join();
    EXPECT_TRUE(result.load() == 0 || result.load() == -1) << "round " << round;
  }
}

TEST(SyncSemaphore, CountsUpToItsMaximum) {
  CSyncSemaphore permit(1, 2);
  EXPECT_EQ(permit.Wait(0), 1);
  EXPECT_EQ(permit.Wait(0), 0);
  int32_t previous = -1;
  // The count goes from 0 to 0 + 2 = 2, which equals the maximum, so the release is accepted and
  // `previous` receives 0.
  EXPECT_EQ(permit.Release(2, &previous), 0);
  EXPECT_EQ(previous, 0);
  // The count would go to 2 + 1 = 3, which is above the maximum of 2, so Add refuses and
  // `previous` keeps its value.
  EXPECT_EQ(permit.Release(1, &previous), -1);  // would pass the maximum
  EXPECT_EQ(previous, 0);
  EXPECT_EQ(permit.Wait(0), 1);
  EXPECT_EQ(permit.Wait(0), 1);
  EXPECT_EQ(permit.Wait(0), 0);
}

// `name` becomes the suffix of each test's name through the generator passed to the instantiation.
struct SemaphoreCreateCase {
  const char* name;
  int32_t initial;
  int32_t maximum;
  int expected;
};

class SyncSemaphoreCreate : public ::testing::TestWithParam<SemaphoreCreateCase> {};

TEST_P(SyncSemaphoreCreate, ChecksItsCounts) {
  CSyncSemaphore semaphore;
  EXPECT_EQ(semaphore.Create(GetParam().initial, GetParam().maximum), GetParam().expected);
  EXPECT_EQ(semaphore.IsValid(), GetParam().expected == 0);
}

INSTANTIATE_TEST_SUITE_P(Counts, SyncSemaphoreCreate,
                         ::testing::Values(SemaphoreCreateCase{"Full", 1, 1, 0},
                                           SemaphoreCreateCase{"Empty", 0, 5, 0},
                                           SemaphoreCreateCase{"InitialAboveMaximum", 2, 1, -1},
                                           SemaphoreCreateCase{"NegativeInitial", -1, 1, -1},
                                           SemaphoreCreateCase{"ZeroMaximum", 0, 0, -1}),
                         [](const ::testing::TestParamInfo<SemaphoreCreateCase>& info) {
                           return info.param.name;
                         });

TEST(SyncSemaphore, ReleaseRefusesNonPositiveCountsAndMissingHandles) {
  CSyncSemaphore permit(0, 3);
  // Add refuses any amount of 0 or less before it checks the maximum.
  EXPECT_EQ(permit.Release(0), -1);
  EXPECT_EQ(permit.Release(-1), -1);
  CSyncSemaphore none;
  EXPECT_EQ(none.Release(), -1);
}

}  // namespace
}  // namespace tolvan

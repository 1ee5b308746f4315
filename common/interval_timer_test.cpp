/*
 * Tests the expiry rule by driving the timer with a fake tick held in a global, so each case sets
 * the start, the current tick and the tick one later exactly.
 */
#include "common/interval_timer.h"

#include <gtest/gtest.h>

namespace tolvan {
namespace {

uint32_t fake_tick = 0;
uint32_t FakeTick() { return fake_tick; }

struct ExpiryCase {
  const char* name;
  uint32_t start;
  uint32_t interval;
  uint32_t now;
  int expired;
  int expired_a_tick_later;  // an expiry restarts the timer at the current tick
};

class IntervalTimerExpiry : public ::testing::TestWithParam<ExpiryCase> {};

TEST_P(IntervalTimerExpiry, ExpiresOnlyWhenMoreThanTheIntervalPassedOrTheCounterWrapped) {
  const ExpiryCase& c = GetParam();
  fake_tick = c.start;
  CIntervalTimer timer(c.interval, &FakeTick);
  fake_tick = c.now;
  EXPECT_EQ(timer.IsExpired(), c.expired);
  // After an expiry at now the timer restarted there, so now + 1 is only one millisecond past the
  // new start.
  fake_tick = c.now + 1;
  EXPECT_EQ(timer.IsExpired(), c.expired_a_tick_later);
}

// In NearTheTopWithoutOverflow, 0xFFFFFFF0 + 100 does not fit in 32 bits; widened to 64 bits the
// bound is 0x100000054, so 0xFFFFFFFE and 0xFFFFFFFF are not expiries.
INSTANTIATE_TEST_SUITE_P(
    Ticks, IntervalTimerExpiry,
    ::testing::Values(ExpiryCase{"Fresh", 1000, 60000, 1000, 0, 0},
                      ExpiryCase{"ExactlyTheInterval", 1000, 60000, 61000, 0, 1},
                      ExpiryCase{"OneMillisecondPast", 1000, 60000, 61001, 1, 0},
                      ExpiryCase{"CounterWrapped", 0xFFFFFF00u, 60000, 5, 1, 0},
                      ExpiryCase{"NearTheTopWithoutOverflow", 0xFFFFFFF0u, 100, 0xFFFFFFFEu, 0, 0},
                      ExpiryCase{"ZeroInterval", 500, 0, 501, 1, 1}),
    [](const ::testing::TestParamInfo<ExpiryCase>& info) { return info.param.name; });

TEST(IntervalTimer, StartAndSetIntervalMoveTheDeadline) {
  fake_tick = 0;
  CIntervalTimer timer(1000, &FakeTick);
  fake_tick = 900;
  timer.Start();
  fake_tick = 1500;
  EXPECT_EQ(timer.IsExpired(), 0);
  // SetInterval does not restart the timer: the deadline becomes 900 + 500 = 1400, so 1401
  // expires.
  timer.SetInterval(500);
  EXPECT_EQ(timer.GetInterval(), 500u);
  fake_tick = 1401;
  EXPECT_EQ(timer.IsExpired(), 1);
}

TEST(IntervalTimer, RealClockIsMonotonicEnoughForAFreshTimer) {
  CIntervalTimer timer(60000);
  EXPECT_EQ(timer.IsExpired(), 0);
}

}  // namespace
}  // namespace tolvan

#include "service/scanner/notice_rate_limit.h"

#include <gtest/gtest.h>

namespace tolvan {
namespace {

using Clock = NoticeRateLimit::Clock;
using std::chrono::milliseconds;

TEST(NoticeRateLimit, LetsABurstThroughThenTheSteadyRate) {
  NoticeRateLimit limit(3, 2);  // 3 at once, then 2 a second
  const Clock::time_point t0{};
  // A flood at one instant: the burst, then nothing.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(limit.Admit(t0)) << i;
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(limit.Admit(t0)) << i;
  // Half a second gives one more; the count waits for then.
  EXPECT_FALSE(limit.Admit(t0 + milliseconds(400)));
  EXPECT_EQ(limit.TakeDropped(t0 + milliseconds(400)), 0u);
  EXPECT_EQ(limit.TakeDropped(t0 + milliseconds(500)), 101u);
  EXPECT_TRUE(limit.Admit(t0 + milliseconds(500)));
  // Written once: taken, the count is 0 again.
  EXPECT_EQ(limit.TakeDropped(t0 + milliseconds(10000)), 0u);
}

TEST(NoticeRateLimit, AQuietTimeRefillsNoMoreThanTheBurst) {
  NoticeRateLimit limit(5, 100);
  const Clock::time_point t0{};
  EXPECT_TRUE(limit.Admit(t0));
  const Clock::time_point later = t0 + std::chrono::hours(24);
  int admitted = 0;
  for (int i = 0; i < 50; ++i) admitted += limit.Admit(later) ? 1 : 0;
  EXPECT_EQ(admitted, 5);
  EXPECT_EQ(limit.TakeDropped(later), 0u) << "no token left while the flood goes on";
  EXPECT_EQ(limit.TakeAllDropped(), 45u);
  EXPECT_EQ(limit.TakeAllDropped(), 0u);
}

TEST(NoticeRateLimit, ASustainedFloodGetsOnlyTheRate) {
  // One notice a millisecond for 10 seconds against 10 a second after a burst of 20.
  NoticeRateLimit limit(20, 10);
  const Clock::time_point t0{};
  int admitted = 0;
  for (int ms = 0; ms < 10000; ++ms) admitted += limit.Admit(t0 + milliseconds(ms)) ? 1 : 0;
  EXPECT_GE(admitted, 20 + 99);
  EXPECT_LE(admitted, 20 + 100);
  EXPECT_EQ(limit.TakeAllDropped(), 10000u - admitted);
}

TEST(NoticeRateLimit, AClockThatGoesBackGivesNothing) {
  NoticeRateLimit limit(1, 1);
  const Clock::time_point t0 = Clock::time_point{} + std::chrono::hours(1);
  EXPECT_TRUE(limit.Admit(t0));
  EXPECT_FALSE(limit.Admit(t0 - std::chrono::minutes(30)));
  EXPECT_FALSE(limit.Admit(t0));
  EXPECT_TRUE(limit.Admit(t0 + milliseconds(1000)));
}

TEST(NoticeRateLimit, ZeroLimitsCountAsOne) {
  NoticeRateLimit limit(0, 0);
  const Clock::time_point t0{};
  EXPECT_TRUE(limit.Admit(t0));
  EXPECT_FALSE(limit.Admit(t0));
  EXPECT_TRUE(limit.Admit(t0 + milliseconds(1000)));
}

}  // namespace
}  // namespace tolvan

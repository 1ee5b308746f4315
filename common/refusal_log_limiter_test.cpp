/*
 * Drives the limiter with explicit time points, so no test waits on the clock: timed refusals
 * check what is logged and which count it carries, a flood of uids checks the bounds, and the
 * suffix is checked with and without a count.
 */
#include "common/refusal_log_limiter.h"

#include <gtest/gtest.h>

namespace tolvan {
namespace {

using namespace std::chrono_literals;
using Clock = RefusalLogLimiter::Clock;

TEST(RefusalLogLimiter, OneLinePerUidAndReasonPerIntervalWithTheSuppressedCount) {
  RefusalLogLimiter limiter(10s);
  // An hour past the clock's epoch keeps every test time apart from the default time_point, which
  // Admit reads as an overflow line not yet written.
  Clock::time_point t0{};
  t0 += 1h;
  // Admit clears the count first, so starting at 99 proves each expected 0 was written by Admit.
  uint64_t suppressed = 99;
  struct Case {
    uint32_t uid;
    const char* reason;
    std::chrono::milliseconds at;
    bool logged;
    uint64_t suppressed;
  };
  // At 10000ms the 0ms line is exactly one interval old, so a line is due and carries the 1ms and
  // 9999ms refusals (2); the 10001ms one is held and reported at 30000ms.
  const Case cases[] = {
      {1002, "limit", 0ms, true, 0},        // first of its kind: at once
      {1002, "limit", 1ms, false, 0},       // same uid and reason within the interval
      {1002, "limit", 9999ms, false, 0},
      {1002, "share", 2ms, true, 0},        // another reason
      {1003, "limit", 3ms, true, 0},        // another uid
      {1002, "limit", 10000ms, true, 2},    // next interval: with what was held back
      {1002, "limit", 10001ms, false, 0},
      {1002, "limit", 30000ms, true, 1},
      {1003, "limit", 30000ms, true, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(limiter.Admit(c.uid, c.reason, t0 + c.at, &suppressed), c.logged)
        << c.uid << " " << c.reason << " " << c.at.count();
    EXPECT_EQ(suppressed, c.suppressed) << c.uid << " " << c.reason << " " << c.at.count();
  }
}

TEST(RefusalLogLimiter, AFloodOfUidsStaysBoundedInLinesAndMemory) {
  RefusalLogLimiter limiter(10s, 4);
  Clock::time_point t0{};
  t0 += 1h;
  uint64_t suppressed = 0;
  int lines = 0;
  // With room for four keys, uids 0 to 3 each log; uid 4 finds no quiet key, so the shared
  // overflow entry logs once and holds every later uid.
  for (uint32_t uid = 0; uid < 1000; ++uid) lines += limiter.Admit(uid, "limit", t0, &suppressed);
  EXPECT_EQ(lines, 5) << "four keys, then one shared line for the rest";
  // Ten seconds on, every entry, the overflow one included, is a whole interval quiet and is
  // dropped, so uid 5000 gets its own line.
  EXPECT_TRUE(limiter.Admit(5000, "limit", t0 + 10s, &suppressed));
  EXPECT_EQ(suppressed, 0u) << "quiet keys forgotten, the new one has the table";
}

TEST(RefusalLogLimiter, TheCountIsAppendedOnlyWhenSomethingWasSuppressed) {
  EXPECT_EQ(RefusalLogLimiter::WithSuppressed("refused", 0), "refused");
  EXPECT_EQ(RefusalLogLimiter::WithSuppressed("refused", 3), "refused (3 more like it suppressed)");
}

}  // namespace
}  // namespace tolvan

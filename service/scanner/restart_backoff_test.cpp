/*
 * Checks the wait sequence of RestartBackoff: doubling from kFirst, holding at kLongest, and
 * starting over at kFirst after Reset.
 */
#include "service/scanner/restart_backoff.h"

#include <gtest/gtest.h>

namespace tolvan {
namespace {

using std::chrono::milliseconds;

TEST(RestartBackoff, DoublesFromOneSecondUpToAMinuteAndStartsOverAfterReset) {
  RestartBackoff backoff;
  // Doubling 32000 would give 64000, so the seventh wait is already clipped to 60000.
  const milliseconds expected[] = {milliseconds(1000),  milliseconds(2000),  milliseconds(4000),
                                   milliseconds(8000),  milliseconds(16000), milliseconds(32000),
                                   milliseconds(60000), milliseconds(60000)};
  for (const milliseconds delay : expected) EXPECT_EQ(backoff.NextDelay(), delay);
  EXPECT_EQ(backoff.failures(), 8);
  // However long the outage, the wait stays at its longest and never overflows.
  for (int i = 0; i < 10000; ++i) backoff.NextDelay();
  // After more than ten thousand failures, NextDelay still returns the cap.
  EXPECT_EQ(backoff.NextDelay(), RestartBackoff::kLongest);
  backoff.Reset();
  EXPECT_EQ(backoff.failures(), 0);
  EXPECT_EQ(backoff.NextDelay(), RestartBackoff::kFirst);
}

}  // namespace
}  // namespace tolvan

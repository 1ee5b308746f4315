/*
 * Checks that a verdict answers only its exact group, pid and start time, that only block and
 * next-group verdicts are stored, that duplicates and evictions follow oldest-first order, and
 * that a purge across a wrapped ring spares every other pid.
 */
#include "driver/core/verdict_cache.h"

#include <gtest/gtest.h>

namespace tolvan {
namespace {

TEST(VerdictCacheTest, HitMissAndProcessIdentity) {
  VerdictCache cache;
  uint32_t verdict = 99;
  EXPECT_FALSE(cache.Lookup(1000, 42, 7, verdict));
  ASSERT_TRUE(cache.Add(1000, 42, 7, VerdictBlock));
  EXPECT_TRUE(cache.Lookup(1000, 42, 7, verdict));
  EXPECT_EQ(verdict, VerdictBlock);
  EXPECT_FALSE(cache.Lookup(1001, 42, 7, verdict));  // other group
  EXPECT_FALSE(cache.Lookup(1000, 43, 7, verdict));  // other pid
  // Only the start time differs, so the key matches but Find still misses.
  EXPECT_FALSE(cache.Lookup(1000, 42, 8, verdict));  // same pid, later process
}

TEST(VerdictCacheTest, KeepsOnlyBlockAndNextGroup) {
  VerdictCache cache;
  EXPECT_FALSE(cache.Add(1000, 1, 1, VerdictAllow));
  EXPECT_FALSE(cache.Add(1000, 1, 1, VerdictPending));
  EXPECT_FALSE(cache.Add(1000, 1, 1, 7));
  EXPECT_TRUE(cache.Add(1000, 1, 1, VerdictNextGroup));
  EXPECT_EQ(cache.size(), 1u);
}

TEST(VerdictCacheTest, OldestAnswersAndGoesFirst) {
  VerdictCache cache;
  cache.Add(1000, 1, 1, VerdictBlock);
  cache.Add(1000, 1, 1, VerdictNextGroup);  // a duplicate: the oldest still answers
  uint32_t verdict = 0;
  ASSERT_TRUE(cache.Lookup(1000, 1, 1, verdict));
  EXPECT_EQ(verdict, VerdictBlock);
  // Two entries plus capacity minus two more fill the cache exactly.
  for (uint32_t pid = 100; pid < 100 + kMaxCachedVerdicts - 2; ++pid) {
    cache.Add(2000, pid, 1, VerdictBlock);
  }
  EXPECT_EQ(cache.size(), kMaxCachedVerdicts);
  // The evicted oldest is the Block entry, so the duplicate NextGroup now answers for that key.
  cache.Add(3000, 5, 1, VerdictBlock);  // the 257th pushes out the oldest
  EXPECT_EQ(cache.size(), kMaxCachedVerdicts);
  ASSERT_TRUE(cache.Lookup(1000, 1, 1, verdict));
  EXPECT_EQ(verdict, VerdictNextGroup);
  EXPECT_TRUE(cache.Lookup(3000, 5, 1, verdict));
  EXPECT_TRUE(cache.Lookup(2000, 100, 1, verdict));
  // This eviction takes the NextGroup duplicate, the last entry for that key.
  cache.Add(3000, 6, 1, VerdictBlock);
  EXPECT_FALSE(cache.Lookup(1000, 1, 1, verdict));
}

TEST(VerdictCacheTest, PurgeForgetsOnlyThatProcess) {
  VerdictCache cache;
  // Wrap the ring first so that the purge works across its end.
  for (uint32_t k = 0; k < kMaxCachedVerdicts + 10; ++k) cache.Add(k, 1 + k % 3, 5, VerdictBlock);
  // The ten extra Adds evicted k 0 to 9, leaving head_ at 10 and the survivors split across the
  // array's end.
  cache.PurgeProcess(2);
  uint32_t verdict;
  size_t left = 0;
  for (uint32_t k = 10; k < kMaxCachedVerdicts + 10; ++k) {
    const bool found = cache.Lookup(k, 1 + k % 3, 5, verdict);
    // Pid 2 is the case k % 3 == 1, as for k 10, 13 and 16.
    EXPECT_EQ(found, 1 + k % 3 != 2) << k;
    left += found;
  }
  // A size equal to the survivors found shows the purge left no uncounted entries.
  EXPECT_EQ(cache.size(), left);
  cache.Add(9999, 2, 5, VerdictBlock);  // still a working FIFO after the purge
  EXPECT_TRUE(cache.Lookup(9999, 2, 5, verdict));
  cache.Clear();
  EXPECT_EQ(cache.size(), 0u);
}

}  // namespace
}  // namespace tolvan

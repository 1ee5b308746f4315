/*
 * Checks that Take hands out a thread's remembered exec once, that a later Remember overwrites it,
 * and that the table stays bounded.
 */
#include "driver/filter/exec_follow.h"

#include <gtest/gtest.h>

namespace tolvan {
namespace {

TEST(ExecFollowTest, TheNextOpenOfTheThreadTakesItsExecOnce) {
  ExecFollow f;
  f.Remember(7, 1, 100);
  dev_t dev = 0;
  ino_t ino = 0;
  EXPECT_FALSE(f.Take(8, &dev, &ino));
  ASSERT_TRUE(f.Take(7, &dev, &ino));
  EXPECT_EQ(dev, 1u);
  EXPECT_EQ(ino, 100u);
  // The earlier Take erased the entry.
  EXPECT_FALSE(f.Take(7, &dev, &ino));
}

TEST(ExecFollowTest, ALaterExecReplacesTheEarlierAndClearForgetsAll) {
  ExecFollow f;
  f.Remember(7, 1, 100);
  f.Remember(7, 2, 200);
  dev_t dev = 0;
  ino_t ino = 0;
  ASSERT_TRUE(f.Take(7, &dev, &ino));
  EXPECT_EQ(ino, 200u);
  f.Remember(9, 1, 1);
  f.Clear();
  EXPECT_FALSE(f.Take(9, &dev, &ino));
}

TEST(ExecFollowTest, StaysBounded) {
  ExecFollow f;
  for (uint32_t tid = 0; tid < 3 * ExecFollow::kMaxThreads; ++tid) f.Remember(tid, 1, tid);
  // At most kMaxThreads + 1, because Remember clears only when the size already exceeds
  // kMaxThreads and then inserts.
  EXPECT_LE(f.size(), ExecFollow::kMaxThreads + 1);
}

}  // namespace
}  // namespace tolvan

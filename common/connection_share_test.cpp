#include "common/connection_share.h"

#include <gtest/gtest.h>

namespace tolvan {
namespace {

TEST(ConnectionShare, EachUserHasAShareAndRootAlwaysFindsARoom) {
  using V = ConnectionVerdict;
  struct Case {
    uint32_t uid;
    int total, by_uid, by_users;
    V verdict;
  } cases[] = {
      // 32 connections, 8 per user, 4 kept for root.
      {1002, 0, 0, 0, V::kAdmit},
      {1002, 7, 7, 7, V::kAdmit},
      {1002, 8, 8, 8, V::kPastShare},    // one user's share is full
      {1003, 8, 0, 8, V::kAdmit},        // another user still has theirs
      {1005, 28, 0, 28, V::kPastLimit},  // users together leave root its four
      {0, 28, 0, 28, V::kAdmit},         // root gets them
      {0, 31, 3, 28, V::kAdmit},
      {0, 32, 4, 28, V::kPastLimit},     // the hard limit holds for everyone
      {0, 20, 20, 0, V::kAdmit},         // root has no share of its own
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JudgeConnection(c.uid, c.total, c.by_uid, c.by_users, 32, 8), c.verdict)
        << c.uid << " total " << c.total << " by uid " << c.by_uid;
  }
}

}  // namespace
}  // namespace tolvan

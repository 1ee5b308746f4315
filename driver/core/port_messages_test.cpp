/*
 * Checks that PathOf, for both ScanRequest and DriverRuleRecord, honours path_length but clamps it
 * to kMaxPathUnits.
 */
#include "driver/core/port_messages.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tolvan {
namespace {

TEST(PortMessagesTest, PathViewsNeverReachPastTheField) {
  ScanRequest request;
  std::memset(&request, 0, sizeof request);
  request.path[0] = u'/';
  request.path_length = 1;
  EXPECT_EQ(PathOf(request), u"/");
  // An oversized length such as 0xFFFF yields a view of exactly kMaxPathUnits units.
  request.path_length = 0xFFFF;
  EXPECT_EQ(PathOf(request).size(), kMaxPathUnits);

  DriverRuleRecord record;
  std::memset(&record, 0, sizeof record);
  record.path_length = kMaxPathUnits + 1;
  EXPECT_EQ(PathOf(record).size(), kMaxPathUnits);
}

}  // namespace
}  // namespace tolvan

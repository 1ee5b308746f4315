#include "service/host/service_switch.h"

#include <gtest/gtest.h>

#include <vector>

namespace tolvan {
namespace {

TEST(ServiceSwitch, FirstArgumentComparedWholeIgnoringCase) {
  struct Case {
    std::vector<const char*> args;
    ServiceSwitch expected;
  } cases[] = {
      {{"/opt/Orvantis/Tolvan/TolvanService"}, ServiceSwitch::kRunService},
      {{"TolvanService", "/AddService"}, ServiceSwitch::kAddService},
      {{"TolvanService", "/addservice"}, ServiceSwitch::kAddService},
      {{"TolvanService", "/DELSERVICE"}, ServiceSwitch::kDelService},
      {{"TolvanService", "/debug"}, ServiceSwitch::kDebug},
      {{"TolvanService", "/Debugx"}, ServiceSwitch::kUnknown},
      {{"TolvanService", "AddService"}, ServiceSwitch::kUnknown},
      {{"TolvanService", "/AddService", "more"}, ServiceSwitch::kUnknown},
      {{"TolvanService", ""}, ServiceSwitch::kUnknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseServiceSwitch(static_cast<int>(c.args.size()), c.args.data()), c.expected)
        << (c.args.size() > 1 ? c.args[1] : "(none)");
  }
}

}  // namespace
}  // namespace tolvan

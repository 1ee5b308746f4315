/*
 * Table-driven tests of both parsers. They check which first arguments select a switch whatever
 * their case, and how the admin group option combines with a switch placed before or after it,
 * including names the parser refuses.
 */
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
    // The failure message names the argument under test, or "(none)" for the program name alone,
    // so a failing row can be told apart.
    EXPECT_EQ(ParseServiceSwitch(static_cast<int>(c.args.size()), c.args.data()), c.expected)
        << (c.args.size() > 1 ? c.args[1] : "(none)");
  }
}

// A refused name is still the stored group: for "a b", "-x" or "$(id)" the expected group is the
// raw text and the choice is kUnknown. An empty option replaces the default with an empty group.
// The last row fails only through the extra argument after the switch.
TEST(ServiceSwitch, TheAdminGroupOptionStandsBesideAnySwitch) {
  struct Case {
    std::vector<const char*> args;
    ServiceSwitch expected;
    const char* group;
  } cases[] = {
      {{"TolvanService"}, ServiceSwitch::kRunService, "sudo"},
      {{"TolvanService", "--admin-group=wheel"}, ServiceSwitch::kRunService, "wheel"},
      {{"TolvanService", "--admin-group=tolvan-admins", "/Debug"}, ServiceSwitch::kDebug,
       "tolvan-admins"},
      {{"TolvanService", "/debug", "--admin-group=adm"}, ServiceSwitch::kDebug, "adm"},
      {{"TolvanService", "--admin-group="}, ServiceSwitch::kUnknown, ""},
      {{"TolvanService", "--admin-group=a b"}, ServiceSwitch::kUnknown, "a b"},
      {{"TolvanService", "--admin-group=-x"}, ServiceSwitch::kUnknown, "-x"},
      {{"TolvanService", "--admin-group=$(id)"}, ServiceSwitch::kUnknown, "$(id)"},
      {{"TolvanService", "--admin-group=x", "/Debug", "more"}, ServiceSwitch::kUnknown, "x"},
  };
  for (const Case& c : cases) {
    ServiceCommandLine line = ParseServiceCommandLine(static_cast<int>(c.args.size()), c.args.data());
    // The row's last argument labels a failing expectation.
    EXPECT_EQ(line.choice, c.expected) << c.args.back();
    EXPECT_EQ(line.admin_group, c.group) << c.args.back();
  }
}

}  // namespace
}  // namespace tolvan

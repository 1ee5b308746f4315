// The service program's command line. The switch is the first argument, compared whole and
// ignoring case; no argument runs the service. Anything else (an unknown switch, or a
// switch followed by more arguments) matches nothing and the program ends. Before or after
// the switch, "--admin-group=NAME" names the group whose members administer the service
// (default "sudo"); the systemd unit passes it from TOLVAN_ADMIN_GROUP.
#pragma once

#include <string>
#include <string_view>

namespace tolvan {

enum class ServiceSwitch { kRunService, kAddService, kDelService, kDebug, kUnknown };

inline constexpr std::string_view kSwitchAddService = "/AddService";
inline constexpr std::string_view kSwitchDelService = "/DelService";
inline constexpr std::string_view kSwitchDebug = "/Debug";

ServiceSwitch ParseServiceSwitch(int argc, const char* const* argv);

inline constexpr std::string_view kAdminGroupOption = "--admin-group=";

struct ServiceCommandLine {
  ServiceSwitch choice = ServiceSwitch::kRunService;
  std::string admin_group;  // "sudo" unless the option names another
};

// The switch and the admin group. A group name that is empty or not a plain account name
// (letters, digits, '.', '_', '-') makes the whole line kUnknown.
ServiceCommandLine ParseServiceCommandLine(int argc, const char* const* argv);

}  // namespace tolvan

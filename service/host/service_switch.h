// The service program's command line. The switch is the first argument, compared whole and
// ignoring case; no argument runs the service. Anything else (an unknown switch, or a
// switch followed by more arguments) matches nothing and the program ends.
#pragma once

#include <string_view>

namespace tolvan {

enum class ServiceSwitch { kRunService, kAddService, kDelService, kDebug, kUnknown };

inline constexpr std::string_view kSwitchAddService = "/AddService";
inline constexpr std::string_view kSwitchDelService = "/DelService";
inline constexpr std::string_view kSwitchDebug = "/Debug";

ServiceSwitch ParseServiceSwitch(int argc, const char* const* argv);

}  // namespace tolvan

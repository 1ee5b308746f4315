#include "service/host/service_switch.h"

#include <strings.h>

#include <string>

namespace tolvan {

ServiceSwitch ParseServiceSwitch(int argc, const char* const* argv) {
  if (argc <= 1) return ServiceSwitch::kRunService;
  if (argc > 2) return ServiceSwitch::kUnknown;
  std::string text = argv[1];
  auto is = [&](std::string_view known) {
    return text.size() == known.size() && strncasecmp(text.c_str(), known.data(), known.size()) == 0;
  };
  if (is(kSwitchAddService)) return ServiceSwitch::kAddService;
  if (is(kSwitchDelService)) return ServiceSwitch::kDelService;
  if (is(kSwitchDebug)) return ServiceSwitch::kDebug;
  return ServiceSwitch::kUnknown;
}

}  // namespace tolvan

/*
 * Turns the service program's arguments into a switch choice and an admin group name.
 * ParseServiceCommandLine takes out each "--admin-group=" option and checks its name. It then
 * hands the remaining arguments, program name first, to ParseServiceSwitch.
 */
#include "service/host/service_switch.h"

#include <strings.h>

#include "service/ui/peer_authority.h"

#include <string>
#include <vector>

namespace tolvan {

ServiceSwitch ParseServiceSwitch(int argc, const char* const* argv) {
  if (argc <= 1) return ServiceSwitch::kRunService;
  if (argc > 2) return ServiceSwitch::kUnknown;
  std::string text = argv[1];
  auto is = [&](std::string_view known) {
    // Equal length is tested first, so comparing only known.size() characters cannot accept a
    // longer argument such as "/Debugx" by its prefix.
    return text.size() == known.size() && strncasecmp(text.c_str(), known.data(), known.size()) == 0;
  };
  if (is(kSwitchAddService)) return ServiceSwitch::kAddService;
  if (is(kSwitchDelService)) return ServiceSwitch::kDelService;
  if (is(kSwitchDebug)) return ServiceSwitch::kDebug;
  return ServiceSwitch::kUnknown;
}

ServiceCommandLine ParseServiceCommandLine(int argc, const char* const* argv) {
  ServiceCommandLine line;
  line.admin_group.assign(kDefaultAdminGroup);
  std::vector<const char*> rest;
  bool valid = true;
  for (int i = 0; i < argc; ++i) {
    std::string_view arg = argv[i];
    // The i > 0 test keeps the program name in rest, where ParseServiceSwitch expects it as
    // argv[0].
    if (i > 0 && arg.substr(0, kAdminGroupOption.size()) == kAdminGroupOption) {
      std::string_view name = arg.substr(kAdminGroupOption.size());
      valid = valid && !name.empty() && name.size() <= 64 && name[0] != '-';
      for (char c : name) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '.' || c == '_' || c == '-';
        valid = valid && plain;
      }
      // The last option's name is the one kept. A bad name is still stored, but once any name
      // fails, valid stays false and the choice becomes kUnknown.
      line.admin_group.assign(name);
    } else {
      rest.push_back(argv[i]);
    }
  }
  line.choice = valid ? ParseServiceSwitch(static_cast<int>(rest.size()), rest.data())
                      : ServiceSwitch::kUnknown;
  return line;
}

}  // namespace tolvan

#include "editor/installer/installer_switch.h"

#include <strings.h>

#include "editor/installer/installer_texts.h"

namespace tolvan {

namespace {

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

InstallerSwitch ParseInstallerSwitch(std::string_view command_line) {
  size_t start = command_line.find('/');
  if (start == std::string_view::npos) start = command_line.find('-');
  if (start == std::string_view::npos) return InstallerSwitch::kNone;
  std::string_view rest = command_line.substr(start);
  if (SameIgnoringCase(rest, kSwitchInstall)) return InstallerSwitch::kInstall;
  if (SameIgnoringCase(rest, kSwitchUninstall)) return InstallerSwitch::kUninstall;
  return InstallerSwitch::kNone;
}

std::string JoinArguments(int argc, const char* const* argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return line;
}

}  // namespace tolvan

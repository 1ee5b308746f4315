/*
 * Reads the installer's switch from the command line joined back from argv.
 */
#include "editor/installer/installer_switch.h"

#include "common/workspace_node.h"
#include "editor/installer/installer_texts.h"

namespace tolvan {

// From the first '/', or else the first '-', the whole rest must equal a switch, ignoring case;
// any trailing text gives kNone.
InstallerSwitch ParseInstallerSwitch(std::string_view command_line) {
  size_t start = command_line.find('/');
  if (start == std::string_view::npos) start = command_line.find('-');
  if (start == std::string_view::npos) return InstallerSwitch::kNone;
  std::string_view rest = command_line.substr(start);
  if (EqualsIgnoreCase(rest, kSwitchInstall)) return InstallerSwitch::kInstall;
  if (EqualsIgnoreCase(rest, kSwitchUninstall)) return InstallerSwitch::kUninstall;
  return InstallerSwitch::kNone;
}

// Joins argv[1] onwards with single spaces; with no arguments the line is empty.
std::string JoinArguments(int argc, const char* const* argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return line;
}

}  // namespace tolvan

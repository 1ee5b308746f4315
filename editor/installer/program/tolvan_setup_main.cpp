// TolvanSetup: the installer's switches on a console program of their own, for the Debian
// package's maintainer scripts and for machines without a desktop. "TolvanSetup /Install"
// and "TolvanSetup /Uninstall" run exactly what the editor runs for the same switches.
#include <cstdio>
#include <cstring>

#include "common/program_version.h"
#include "editor/installer/installer_switch.h"

int main(int argc, char** argv) {
  if (tolvan::PrintVersionIfAsked(argc, argv, "TolvanSetup")) return 0;
  std::string line = tolvan::JoinArguments(argc, argv);
  if (std::optional<int> code = tolvan::RunInstallerSwitch(line)) return *code;
  std::fprintf(argc == 2 && (std::strcmp(argv[1], "--help") == 0) ? stdout : stderr,
               "Usage: TolvanSetup /Install | /Uninstall  (as root)\n"
               "  /Install    write and enable the units of TolvanFilter and TolvanService,\n"
               "              build the default rules (or keep earlier ones), start the service\n"
               "  /Uninstall  stop and remove them; asks before deleting the rules and the log\n"
               "Environment: TOLVAN_INSTALL_ROOT (or DPKG_ROOT) installs below another root;\n"
               "DEBIAN_FRONTEND=noninteractive answers every question with its preset.\n");
  return argc == 2 && std::strcmp(argv[1], "--help") == 0 ? 0 : 2;
}

// TolvanService: the protection service. Without arguments it runs as the service in the
// foreground (systemd's Type=notify, or any other supervisor); /AddService and /DelService
// register it with systemd; /Debug runs it interactively on the terminal.
#include <signal.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "common/program_version.h"
#include "platform/folders.h"
#include "service/host/service_app.h"
#include "service/host/service_switch.h"
#include "service/host/service_units.h"

using namespace tolvan;

static const char kUsage[] =
    "Usage: TolvanService [--admin-group=GROUP] [/AddService | /DelService | /Debug]\n"
    "       TolvanService --version\n"
    "  (no switch)   run the protection service in the foreground (SIGTERM stops it)\n"
    "  /AddService   write and enable the systemd units of TolvanService and TolvanFilter\n"
    "                (they run the installed programs in /opt/Orvantis/Tolvan/ only)\n"
    "  /DelService   remove those units\n"
    "  /Debug        run the service interactively on this terminal\n"
    "  --admin-group=GROUP  root and the members of GROUP (default sudo) may stop\n"
    "                protection and change the rules; every local user may ask the\n"
    "                status and read the setting\n"
    "Folders: settings in $TOLVAN_DATA_DIR (default /var/lib) + Orvantis/Tolvan/,\n"
    "         sockets in $TOLVAN_RUNTIME_DIR (default /run/Orvantis/Tolvan/).\n"
    "         Both, and every folder above them, must be owned by root and not\n"
    "         writable by group or others; otherwise the service does not start.\n";

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  if (PrintVersionIfAsked(argc, argv, "TolvanService")) return 0;
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  ServiceCommandLine line = ParseServiceCommandLine(argc, argv);
  ServiceSwitch choice = line.choice;
  std::string runtime = platform::RuntimeFolder();
  switch (choice) {
    case ServiceSwitch::kAddService:
    case ServiceSwitch::kDelService: {
      std::vector<std::string> messages;
      std::string error;
      UnitPlaces places = DefaultUnitPlaces();
      int result = choice == ServiceSwitch::kAddService
                       ? InstallService(runtime, true, places, &messages, &error)
                       : UninstallService(places, &messages, &error);
      for (const std::string& m : messages) std::fprintf(stderr, "TolvanService: %s\n", m.c_str());
      if (result != 0) std::fprintf(stderr, "TolvanService: %s\n", error.c_str());
      return result == 0 ? 0 : 1;
    }
    case ServiceSwitch::kUnknown:
      std::fprintf(stderr, "TolvanService: unknown switch; use no argument, /AddService, /DelService or /Debug"
                           " (and --admin-group=GROUP with a plain group name)\n");
      return 2;
    case ServiceSwitch::kRunService:
    case ServiceSwitch::kDebug:
      break;
  }
  // Before the application's parts start their threads.
  if (choice == ServiceSwitch::kRunService) BlockStopSignals();
  CSelvadinServiceApp app(platform::SettingFolder(), runtime, true);
  app.SetAdminGroup(line.admin_group);
  // Nothing is read from or written to a folder another user could reach.
  std::string error;
  if (app.PrepareFolders(&error) != 0) {
    std::fprintf(stderr, "TolvanService: %s\n", error.c_str());
    return 1;
  }
  app.LoadRules();
  if (choice == ServiceSwitch::kDebug) return app.RunDebug(std::cin, std::cout);
  std::fprintf(stderr, "TolvanService: starting (settings %s, runtime %s)\n",
               platform::SettingFolder().c_str(), runtime.c_str());
  return app.RunService();
}

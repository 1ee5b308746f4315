// TolvanFilter: Tolvan's file access filter. Runs the daemon (root), or asks a running one
// to unload.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/program_version.h"
#include "driver/core/filter_core.h"
#include "driver/filter/filter_daemon.h"
#include "driver/filter/port_client.h"
#include "driver/filter/port_envelope.h"
#include "platform/folders.h"
#include "platform/protected_folder.h"

namespace {

// Exit codes, one per kind of failure, so that a unit file or a script can tell them apart.
constexpr int kExitFailed = 1;       // the filter stopped (or the unload failed); see the log
constexpr int kExitUsage = 2;        // an unknown option, or an option without its value
constexpr int kExitConflict = 3;     // options that cannot go together
constexpr int kExitNotRoot = 4;      // the daemon needs root
// Returned only by Unload, when the running filter answers kStatusFltDoNotDetach.
constexpr int kExitUnloadRefused = 5;  // the running filter refused to unload

// The runtime folder is resolved as the text is printed, so the help shows the folder that
// TOLVAN_RUNTIME_DIR sets, if any.
void Usage(FILE* out) {
  std::fprintf(out,
               "Usage: TolvanFilter [--foreground] [--mount PATH]... [--mounts-under DIR]\n"
               "                    [--watchdog-ms N]\n"
               "       TolvanFilter --unload [--force]\n"
               "       TolvanFilter --version | --help\n"
               "\n"
               "Tolvan's file access filter: judges every open of a file on a local\n"
               "filesystem by the rules the protection service uploads. Runs as root.\n"
               "\n"
               "  --foreground   run in the foreground, logging to stderr (also the default)\n"
               "  --mount PATH   intercept only the filesystem that holds PATH (repeatable);\n"
               "                 without it every local filesystem, and new mounts, are marked\n"
               "  --mounts-under DIR  mark only the local filesystems mounted at DIR or below,\n"
               "                 and new ones there as they are mounted (default /)\n"
               "  --watchdog-ms N  take interception away from an event loop that has not\n"
               "                 answered for N ms (default 5000); the machine is then\n"
               "                 unprotected and the filter exits with status 1\n"
               "  --test-stall   for tests only: SIGUSR2 makes the event loop stop answering\n"
               "  --unload       ask the running filter to unload; refused while the service\n"
               "                 is connected or unload protection is on\n"
               "  --force        with --unload: unload anyway\n"
               "  --version      print the system's version and the port version\n"
               "\n"
               "SIGUSR1 logs statistics (cached verdicts, watched processes, ignore marks).\n"
               "Exit status: 0 done, 1 failed or stopped unprotected, 2 usage error,\n"
               "3 conflicting options, 4 not root, 5 unload refused.\n"
               "Runtime folder: %s (TOLVAN_RUNTIME_DIR replaces it); it and every\n"
               "folder above it must be owned by root and not writable by group or others.\n",
               tolvan::platform::RuntimeFolder().c_str());
}

// Connects to the running filter in the control role and sends one unload request. Return codes:
// no connection gives kExitFailed, status 0 gives 0, kStatusFltDoNotDetach gives
// kExitUnloadRefused, and any other status gives kExitFailed.
int Unload(bool force) {
  tolvan::PortClient client;
  std::string runtime = tolvan::platform::RuntimeFolder();
  if (client.Connect(runtime, tolvan::PortRole::kControl, 1000) != 0) {
    std::fprintf(stderr,
                 "TolvanFilter: no filter answers on %s%s; it is not running (nothing to "
                 "unload) or TOLVAN_RUNTIME_DIR names another folder\n",
                 runtime.c_str(), std::string(tolvan::kPortName).c_str());
    return kExitFailed;
  }
  int64_t status = client.Unload(force);
  if (status == 0) {
    std::printf("TolvanFilter: unloading\n");
    return 0;
  }
  if (status == tolvan::kStatusFltDoNotDetach) {
    std::fprintf(stderr,
                 "TolvanFilter: unload refused: the service is connected or unload "
                 "protection is on (use --force to unload anyway)\n");
    return kExitUnloadRefused;
  }
  std::fprintf(stderr, "TolvanFilter: the filter did not answer the unload request\n");
  return kExitFailed;
}

}  // namespace

// All arguments are read first, then conflicts are checked, then the program either unloads or
// runs the daemon. --help and --version return as soon as they are reached, even if later
// arguments are bad.
int main(int argc, char** argv) {
  tolvan::FilterOptions options;
  bool unload = false, force = false, mount_given = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      Usage(stdout);
      return 0;
    } else if (a == "--version") {
      char port[32];
      // The port version is printed in hex after the system version line that VersionLine builds.
      std::snprintf(port, sizeof(port), "port version 0x%X", tolvan::kDriverVersion);
      std::printf("%s\n", tolvan::VersionLine("TolvanFilter", port).c_str());
      return 0;
    } else if (a == "--foreground") {
    } else if ((a == "--mount" || a == "--mounts-under" || a == "--watchdog-ms") &&
               (i + 1 >= argc || argv[i + 1][0] == '\0' ||
                std::strncmp(argv[i + 1], "--", 2) == 0)) {
      // Reached when a value-taking option is last, or is followed by an empty argument or by one
      // starting with --. So `--mount --unload` is a usage error, not a mount of "--unload", and
      // no value may begin with --.
      std::fprintf(stderr, "TolvanFilter: %s needs a value (%s); see TolvanFilter --help\n",
                   a.c_str(), a == "--watchdog-ms" ? "milliseconds" : "a folder");
      return kExitUsage;
    } else if (a == "--mount") {
      mount_given = true;
      // Repeatable: each --mount adds one path, and ++i steps over the value so it is not read as
      // an option.
      options.mounts.push_back(argv[++i]);
    } else if (a == "--mounts-under") {
      options.mounts_under = argv[++i];
      // Only an absolute folder is accepted, one starting with /.
      if (options.mounts_under.empty() || options.mounts_under[0] != '/') {
        std::fprintf(stderr, "TolvanFilter: --mounts-under needs an absolute folder, not '%s'\n",
                     options.mounts_under.c_str());
        return kExitUsage;
      }
      mount_given = true;
    } else if (a == "--watchdog-ms") {
      char* end = nullptr;
      long ms = std::strtol(argv[++i], &end, 10);
      // end == argv[i] rejects text with no digits and *end rejects trailing text, so "5000ms"
      // fails. The range check makes "499" fail and "600000" pass. strtol still accepts leading
      // spaces or a sign, as in "+700".
      if (end == argv[i] || *end != '\0' || ms < 500 || ms > 600000) {
        std::fprintf(stderr, "TolvanFilter: --watchdog-ms takes 500 to 600000, not '%s'\n",
                     argv[i]);
        return kExitUsage;
      }
      // The range check above keeps the value within int.
      options.stall_ms = static_cast<int>(ms);
    } else if (a == "--test-stall") {
      options.test_stall = true;
    } else if (a == "--unload") {
      unload = true;
    } else if (a == "--force") {
      force = true;
    } else {
      std::fprintf(stderr, "TolvanFilter: unknown argument '%s'; see TolvanFilter --help\n",
                   a.c_str());
      return kExitUsage;
    }
  }
  // Checked only after every argument is read, so order does not matter. --watchdog-ms and
  // --test-stall are accepted with --unload but have no effect there.
  if (unload && mount_given) {
    std::fprintf(stderr,
                 "TolvanFilter: --unload asks the running filter to unload and takes no "
                 "--mount or --mounts-under; run it alone (with --force if needed)\n");
    return kExitConflict;
  }
  // Unload returns before the effective-uid check below, so asking a running filter to unload does
  // not need root here.
  if (unload) return Unload(force);
  // --force without --unload is a conflict, not something ignored.
  if (force) {
    std::fprintf(stderr, "TolvanFilter: --force goes with --unload\n");
    return kExitConflict;
  }
  if (geteuid() != 0) {
    std::fprintf(stderr,
                 "TolvanFilter: must run as root (fanotify permission events need "
                 "CAP_SYS_ADMIN); start it with systemctl start Orvantis_TolvanFilter or "
                 "sudo\n");
    return kExitNotRoot;
  }
  options.runtime_dir = tolvan::platform::RuntimeFolder();
  // The port and the lock live there: a folder another user could reach would let them
  // put a port of their own where the service looks for the filter.
  std::string error;
  // The folder is made or checked with mode 0755; on failure the reason comes back in error and
  // the exit is kExitFailed.
  if (tolvan::platform::EnsureProtectedFolder(options.runtime_dir, 0755, &error) != 0) {
    std::fprintf(stderr, "TolvanFilter: %s\n", error.c_str());
    return kExitFailed;
  }
  // core lives on main's stack and outlives daemon, which is given its address; Run's return value
  // becomes the exit status.
  tolvan::FilterCore core;
  tolvan::FilterDaemon daemon(options, &core);
  return daemon.Run();
}

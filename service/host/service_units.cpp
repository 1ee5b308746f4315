/*
 * Writes, enables, starts and removes the systemd units of the service, its filter and its
 * registry, plus a tmpfiles.d entry for the runtime folder. UnitPlaces chooses where files go and
 * whether systemctl talks to the running systemd or edits a root offline with --root. Every
 * command goes through Run, which places.run can replace. InstallService checks the installed
 * programs, writes the filter unit, then the service, registry and tmpfiles files, and enables the
 * three units only when automatic start is asked. UninstallService removes the service side first,
 * then the filter.
 */
#include "service/host/service_units.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/atomic_file.h"
#include "platform/folders.h"
#include "platform/supervisor.h"
#include "service/ui/peer_authority.h"

namespace tolvan {

namespace {

// An unset variable reads as empty, which DefaultUnitPlaces treats as no override.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string TmpfilesFile() { return std::string(kServiceName) + ".conf"; }
// The folder constant and the name are joined with no separator added.
std::string Program(std::string_view name) {
  return std::string(kInstalledProgramFolder) + std::string(name);
}

// A caller-supplied places.run replaces the real command, so the argument lists can be captured
// without running systemctl. Callers treat a nonzero result as failure where they check it.
int Run(const UnitPlaces& places, const std::vector<std::string>& argv) {
  return places.run ? places.run(argv) : platform::RunCommand(argv);
}

// The systemctl line for `verb` on this root: live, or offline below the root.
std::vector<std::string> Systemctl(const UnitPlaces& places, std::vector<std::string> rest) {
  std::vector<std::string> argv = {"systemctl"};
  if (!places.use_systemctl) {
    std::string root = places.root;
    // The trailing slash is dropped except for "/" itself, so root "/mnt/x/" gives
    // "--root=/mnt/x".
    if (root.size() > 1 && root.back() == '/') root.pop_back();
    argv.push_back("--root=" + root);
  }
  argv.insert(argv.end(), rest.begin(), rest.end());
  return argv;
}

int WriteFile(const std::string& path, const std::string& text, std::vector<std::string>* messages,
              std::string* error) {
  // Each file written is added to messages for the caller's report; on failure error is filled by
  // the atomic write.
  if (platform::WriteFileAtomically(path, text, error) != 0) return -1;
  if (messages) messages->push_back("wrote " + path);
  return 0;
}

int RemoveFile(const std::string& path, std::vector<std::string>* messages, std::string* error) {
  if (unlink(path.c_str()) == 0) {
    if (messages) messages->push_back("removed " + path);
    return 0;
  }
  // A file already gone counts as removed, so uninstalling twice, or after a partial install,
  // still succeeds.
  if (errno == ENOENT) return 0;
  if (error) *error = "cannot remove " + path + ": " + std::strerror(errno);
  return -1;
}

// The unit folder is ensured before the tmpfiles folder, with mode 0755; either failing ends the
// write before any file is written.
int EnsureFolders(const UnitPlaces& places, std::string* error) {
  if (platform::EnsureFolder(places.unit_folder, 0755, error) != 0 ||
      platform::EnsureFolder(places.tmpfiles_folder, 0755, error) != 0) {
    return -1;
  }
  return 0;
}

// What every unit of the system shares: the kernel's view and the process's own powers
// narrowed to what a root daemon talking over local sockets needs. Options that give the
// unit a mount namespace of its own are not here: the filter must see the machine's
// mounts and paths as they are.
const char kCommonHardening[] =
    "NoNewPrivileges=yes\n"
    "RestrictAddressFamilies=AF_UNIX\n"
    "SystemCallArchitectures=native\n"
    "SystemCallFilter=@system-service fanotify_init fanotify_mark bpf perf_event_open\n"
    "SystemCallFilter=~@obsolete @swap @reboot @raw-io @cpu-emulation @clock @debug\n"
    "SystemCallErrorNumber=EPERM\n"
    "LockPersonality=yes\n"
    "MemoryDenyWriteExecute=yes\n"
    "RestrictRealtime=yes\n"
    "RestrictSUIDSGID=yes\n"
    "RestrictNamespaces=yes\n"
    "ProtectClock=yes\n"
    "ProtectHostname=yes\n"
    "PrivateNetwork=yes\n"
    "IPAddressDeny=any\n"
    "DevicePolicy=closed\n"
    "KeyringMode=private\n"
    "UMask=0022\n";

// For the service and the registry, which judge paths they are given and never mark a
// filesystem: the system read-only, homes read-only, their own folders writable.
const char kNamespaceHardening[] =
    "ProtectSystem=strict\n"
    "ProtectHome=read-only\n"
    "PrivateTmp=yes\n"
    "PrivateDevices=yes\n"
    "ProtectKernelTunables=yes\n"
    "ProtectKernelModules=yes\n"
    "ProtectKernelLogs=yes\n"
    "ProtectControlGroups=yes\n"
    "ProtectProc=default\n";

}  // namespace

UnitPlaces DefaultUnitPlaces(const std::string& root) {
  UnitPlaces places;
  // An empty root means the machine itself. Either way the root ends in '/', so paths such as root
  // + "etc/systemd/system" join correctly.
  places.root = platform::WithTrailingSlash(root.empty() ? "/" : root);
  std::string units = Env("TOLVAN_SYSTEMD_DIR");
  std::string tmpfiles = Env("TOLVAN_TMPFILES_DIR");
  // Live systemctl is used only when no unit folder override is set, the root is "/" and systemd
  // runs. Any other root or a TOLVAN_SYSTEMD_DIR override means offline edits with --root.
  places.use_systemctl = units.empty() && places.root == "/" && platform::SystemdRunning();
  places.unit_folder =
      platform::WithTrailingSlash(units.empty() ? places.root + "etc/systemd/system" : units);
  places.tmpfiles_folder =
      platform::WithTrailingSlash(tmpfiles.empty() ? places.root + "etc/tmpfiles.d" : tmpfiles);
  return places;
}

std::string UnitFileName(std::string_view name) { return std::string(name) + ".service"; }

// Requires plus After make starting the service start the filter first, and stopping the filter
// stop the service. The registry is only Wanted, so its failure does not hold the service back.
// The admin group reaches ExecStart through the Environment line above it.
std::string ServiceUnitText() {
  return "# " + std::string(kServiceDisplayName) + ": " + std::string(kServiceDescription) + "\n"
         "[Unit]\n"
         "Description=" + std::string(kServiceDisplayName) + "\n"
         "Documentation=man:TolvanService(8)\n"
         "# The filter is started by systemd through its own unit; the service connects to it.\n"
         "Requires=" + UnitFileName(kFilterServiceName) + "\n"
         "Wants=" + UnitFileName(kRegistryServiceName) + "\n"
         "After=local-fs.target " + UnitFileName(kFilterServiceName) + "\n"
         "\n"
         "[Service]\n"
         "Type=notify\n"
         "NotifyAccess=main\n"
         "# Members of this group (and root) may stop protection and change the rules;\n"
         "# change it with \"systemctl edit " + UnitFileName(kServiceName) + "\".\n"
         "Environment=TOLVAN_ADMIN_GROUP=" + std::string(kDefaultAdminGroup) + "\n"
         "ExecStart=" + Program("TolvanService") + " --admin-group=${TOLVAN_ADMIN_GROUP}\n"
         "Restart=on-failure\n"
         "# Reading the program of another user's process, ending a process the user chose to\n"
         "# end, reading the files a rule names.\n"
         "CapabilityBoundingSet=CAP_KILL CAP_SYS_PTRACE CAP_DAC_READ_SEARCH\n"
         "AmbientCapabilities=\n" +
         kCommonHardening + kNamespaceHardening +
         "# Settings and log; sockets; the drop-in that refuses a manual stop while unload\n"
         "# protection is on.\n"
         "StateDirectory=Orvantis/Tolvan\n"
         "RuntimeDirectory=Orvantis/Tolvan\n"
         "RuntimeDirectoryPreserve=yes\n"
         "ReadWritePaths=-/run/systemd/system\n"
         "\n"
         "[Install]\n"
         "WantedBy=multi-user.target\n";
}

// The filter unit skips default dependencies and is ordered before the multi-user and shutdown
// targets, conflicting with shutdown so it is stopped then. It gets the common hardening but not
// the namespace set.
std::string FilterUnitText() {
  return "# TolvanFilter: " + std::string(kFilterDescription) +
         " (the file access filter, a root daemon). See TolvanFilter(8).\n"
         "[Unit]\n"
         "Description=" + std::string(kFilterDisplayName) + "\n"
         "Documentation=man:TolvanFilter(8)\n"
         "DefaultDependencies=no\n"
         "After=local-fs.target\n"
         "Before=multi-user.target shutdown.target\n"
         "Conflicts=shutdown.target\n"
         "\n"
         "[Service]\n"
         "Type=simple\n"
         "ExecStart=" + Program("TolvanFilter") + " --foreground\n"
         "# A clean exit is an unload that was asked for; anything else (SIGKILL, the OOM\n"
         "# killer, the watchdog) is a failure, and the machine is unprotected until the\n"
         "# filter is back.\n"
         "Restart=on-failure\n"
         "RestartSec=1\n"
         "# SIGTERM is refused while the service is connected or unload protection is on;\n"
         "# systemd then kills the filter after this time.\n"
         "TimeoutStopSec=30\n"
         "KillMode=process\n"
         "OOMScoreAdjust=-1000\n"
         "LimitNOFILE=1048576\n"
         "# fanotify permission events (CAP_SYS_ADMIN), the open flags of the asking thread\n"
         "# (CAP_SYS_PTRACE), files of every user (CAP_DAC_READ_SEARCH), the BPF program\n"
         "# (CAP_BPF, CAP_PERFMON, CAP_SYS_RESOURCE for its maps). No mount namespace of its\n"
         "# own: the filter marks the machine's filesystems and reports their real paths.\n"
         "CapabilityBoundingSet=CAP_SYS_ADMIN CAP_SYS_PTRACE CAP_DAC_READ_SEARCH CAP_BPF "
         "CAP_PERFMON CAP_SYS_RESOURCE\n"
         "AmbientCapabilities=\n"
         "RuntimeDirectory=Orvantis/Tolvan\n"
         "RuntimeDirectoryPreserve=yes\n" +
         kCommonHardening +
         "\n"
         "[Install]\n"
         "WantedBy=multi-user.target\n";
}

// The registry unit gets both hardening sets like the service, with only the ptrace and
// read-search capabilities. It is ordered after the filter without requiring it.
std::string RegistryUnitText() {
  return "# TolvanRegistry: the one owner of Tolvan's registry writes (root). See docs/registry.md.\n"
         "[Unit]\n"
         "Description=Orvantis Tolvan Registry\n"
         "# Value writes are judged by TolvanFilter when it runs; started after it, so the\n"
         "# first writes after boot are already judged.\n"
         "After=local-fs.target " + UnitFileName(kFilterServiceName) + "\n"
         "\n"
         "[Service]\n"
         "Type=simple\n"
         "ExecStart=" + Program("TolvanRegistry") + " --foreground\n"
         "Restart=on-failure\n"
         "RestartSec=1\n"
         "CapabilityBoundingSet=CAP_SYS_PTRACE CAP_DAC_READ_SEARCH\n"
         "AmbientCapabilities=\n" +
         kCommonHardening + kNamespaceHardening +
         "StateDirectory=Orvantis/Tolvan\n"
         "RuntimeDirectory=Orvantis/Tolvan\n"
         "RuntimeDirectoryPreserve=yes\n"
         "\n"
         "[Install]\n"
         "WantedBy=multi-user.target\n";
}

std::string TmpfilesText(const std::string& runtime_folder) {
  std::string folder = runtime_folder;
  // The trailing slash is dropped except for a lone "/", e.g. "/run/x/" yields the line "d /run/x
  // 0755 root root -".
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return "# Runtime folder of the Tolvan service: its sockets and locks.\n"
         "d " + folder + " 0755 root root -\n";
}

int CheckInstalledProgram(const UnitPlaces& places, std::string_view name, std::string* error) {
  // Program's leading '/' is dropped so the path lands below the root, e.g. root "/mnt/x/" plus
  // the program folder without its first character.
  std::string path = places.root + Program(name).substr(1);
  struct stat facts;
  const char* why = nullptr;
  // lstat does not follow links, so a symbolic link in place of the program fails the regular-file
  // test.
  if (lstat(path.c_str(), &facts) != 0) {
    why = "is not there";
  } else if (!S_ISREG(facts.st_mode) || (facts.st_mode & S_IXUSR) == 0) {
    why = "is not an executable file";
  } else if (facts.st_uid != 0 && facts.st_uid != geteuid()) {
    why = "is not owned by root";
  } else if ((facts.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    why = "is writable by others than its owner";
  }
  if (why == nullptr) return 0;
  if (error) {
    *error = path + " " + why + "; the units run only the installed programs in " +
             std::string(kInstalledProgramFolder) +
             " (install the package, or cmake --install <build> --prefix " +
             std::string(kInstalledProgramFolder) + ")";
  }
  return -1;
}

int WriteFilterUnit(const UnitPlaces& places, std::vector<std::string>* messages,
                    std::string* error) {
  // The filter unit is written only after its program passes the check and both folders exist;
  // nothing is enabled here.
  if (CheckInstalledProgram(places, "TolvanFilter", error) != 0 || EnsureFolders(places, error) != 0) {
    return -1;
  }
  return WriteFile(places.unit_folder + UnitFileName(kFilterServiceName), FilterUnitText(),
                   messages, error);
}

int WriteServiceUnits(const UnitPlaces& places, const std::string& runtime_folder,
                      std::vector<std::string>* messages, std::string* error) {
  if (CheckInstalledProgram(places, "TolvanService", error) != 0 ||
      CheckInstalledProgram(places, "TolvanRegistry", error) != 0 || EnsureFolders(places, error) != 0) {
    return -1;
  }
  // Files are written in the order service, registry, tmpfiles. The || chain stops at the first
  // failure and leaves the files already written in place.
  return WriteFile(places.unit_folder + UnitFileName(kServiceName), ServiceUnitText(), messages,
                   error) != 0 ||
                 WriteFile(places.unit_folder + UnitFileName(kRegistryServiceName),
                           RegistryUnitText(), messages, error) != 0 ||
                 WriteFile(places.tmpfiles_folder + TmpfilesFile(), TmpfilesText(runtime_folder),
                           messages, error) != 0
             ? -1
             : 0;
}

int EnableUnits(const UnitPlaces& places, const std::vector<std::string_view>& units,
                std::vector<std::string>* messages, std::string* error) {
  // One enable call names all units, e.g. three names give "systemctl enable --quiet a.service
  // b.service c.service", with --root when offline. names keeps the same list for the message.
  std::vector<std::string> rest = {"enable", "--quiet"};
  std::string names;
  for (std::string_view unit : units) {
    rest.push_back(UnitFileName(unit));
    names += (names.empty() ? "" : " ") + UnitFileName(unit);
  }
  // A live systemd reloads first so it knows the new unit files before enabling; the reload's
  // status is not checked.
  if (places.use_systemctl) Run(places, {"systemctl", "daemon-reload"});
  if (Run(places, Systemctl(places, rest)) != 0) {
    if (error) *error = "systemctl enable " + names + " failed";
    return -1;
  }
  if (messages) {
    messages->push_back("enabled " + names + (places.use_systemctl ? "" : " (offline: systemd does not run here)"));
  }
  return 0;
}

int DisableUnit(const UnitPlaces& places, std::string_view unit, std::string* error) {
  // A unit file that is not there has nothing to disable, and that counts as done.
  if (access((places.unit_folder + UnitFileName(unit)).c_str(), F_OK) != 0) return 0;
  if (Run(places, Systemctl(places, {"disable", "--quiet", UnitFileName(unit)})) != 0) {
    if (error) *error = "systemctl disable " + UnitFileName(unit) + " failed";
    return -1;
  }
  return 0;
}

int RemoveUnit(const UnitPlaces& places, std::string_view unit,
               std::vector<std::string>* messages, std::string* error) {
  std::vector<std::string> files = {places.unit_folder + UnitFileName(unit)};
  std::vector<std::string_view> units = {unit};
  // Removing the service also removes the registry unit and the tmpfiles entry, which
  // WriteServiceUnits writes with it.
  if (unit == kServiceName) {
    units.push_back(kRegistryServiceName);
    files.push_back(places.unit_folder + UnitFileName(kRegistryServiceName));
    files.push_back(places.tmpfiles_folder + TmpfilesFile());
  }
  for (std::string_view each : units) {
    // Each unit is stopped, when live, before it is disabled. A stop's status is ignored; a failed
    // disable ends the removal before any file is deleted.
    if (places.use_systemctl) Run(places, {"systemctl", "stop", UnitFileName(each)});
    if (DisableUnit(places, each, error) != 0) return -1;
  }
  for (const std::string& file : files) {
    if (RemoveFile(file, messages, error) != 0) return -1;
  }
  // Reloading after the deletions makes a live systemd drop the removed units.
  if (places.use_systemctl) Run(places, {"systemctl", "daemon-reload"});
  return 0;
}

int StartUnit(const UnitPlaces& places, std::string_view unit, std::string* error) {
  if (!places.use_systemctl) {
    // The message tells a machine without systemd apart from units that were written below another
    // root.
    if (error) {
      *error = places.root == "/" ? "systemd does not run this machine (PID 1 is not systemd)"
                                  : "the units were written below " + places.root +
                                        ", not for this machine's systemd";
    }
    return -1;
  }
  // --no-block queues the start and returns; its status is not checked, so 0 only means the
  // request was made.
  Run(places, {"systemctl", "--no-block", "start", UnitFileName(unit)});
  return 0;
}

int InstallService(const std::string& runtime_folder, bool automatic_start,
                   const UnitPlaces& places, std::vector<std::string>* messages,
                   std::string* error) {
  if (WriteFilterUnit(places, messages, error) != 0 ||
      WriteServiceUnits(places, runtime_folder, messages, error) != 0) {
    return -1;
  }
  // Without automatic start the units are written but not enabled; a live systemd still reloads so
  // it knows them.
  if (!automatic_start) {
    if (places.use_systemctl) Run(places, {"systemctl", "daemon-reload"});
    return 0;
  }
  return EnableUnits(places, {kFilterServiceName, kRegistryServiceName, kServiceName}, messages,
                     error);
}

int UninstallService(const UnitPlaces& places, std::vector<std::string>* messages,
                     std::string* error) {
  // The service side goes first, so the filter unit stays while the service that requires it is
  // installed; a failure there leaves the filter unit in place.
  if (RemoveUnit(places, kServiceName, messages, error) != 0) return -1;
  return RemoveUnit(places, kFilterServiceName, messages, error);
}

}  // namespace tolvan

#include "service/host/service_units.h"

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

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string UnitFile(std::string_view name) { return std::string(name) + ".service"; }
std::string TmpfilesFile() { return std::string(kServiceName) + ".conf"; }

int WriteFile(const std::string& path, const std::string& text, std::vector<std::string>* messages,
              std::string* error) {
  if (platform::WriteFileAtomically(path, text, error) != 0) return -1;
  if (messages) messages->push_back("wrote " + path);
  return 0;
}

}  // namespace

UnitPlaces DefaultUnitPlaces() {
  UnitPlaces places;
  std::string units = Env("TOLVAN_SYSTEMD_DIR");
  std::string tmpfiles = Env("TOLVAN_TMPFILES_DIR");
  places.use_systemctl = units.empty() && platform::SystemdRunning();
  places.unit_folder = platform::WithTrailingSlash(units.empty() ? "/etc/systemd/system" : units);
  places.tmpfiles_folder = platform::WithTrailingSlash(tmpfiles.empty() ? "/etc/tmpfiles.d" : tmpfiles);
  return places;
}

std::string ServiceUnitText(const std::string& program_folder) {
  return "# " + std::string(kServiceDisplayName) + ": " + std::string(kServiceDescription) + "\n"
         "[Unit]\n"
         "Description=" + std::string(kServiceDisplayName) + "\n"
         "After=local-fs.target " + UnitFile(kFilterServiceName) + "\n"
         "\n"
         "[Service]\n"
         "Type=notify\n"
         "# Members of this group (and root) may stop protection and change the rules;\n"
         "# change it with \"systemctl edit " + UnitFile(kServiceName) + "\".\n"
         "Environment=TOLVAN_ADMIN_GROUP=" + std::string(kDefaultAdminGroup) + "\n"
         "ExecStart=" + program_folder + "TolvanService --admin-group=${TOLVAN_ADMIN_GROUP}\n"
         "Restart=on-failure\n"
         "\n"
         "[Install]\n"
         "WantedBy=multi-user.target\n";
}

std::string FilterUnitText(const std::string& program_folder) {
  return "# TolvanFilter: Tolvan's file access filter (root daemon). See docs/filter.md.\n"
         "[Unit]\n"
         "Description=Orvantis Tolvan Filter\n"
         "DefaultDependencies=no\n"
         "After=local-fs.target\n"
         "Before=multi-user.target shutdown.target\n"
         "Conflicts=shutdown.target\n"
         "\n"
         "[Service]\n"
         "Type=simple\n"
         "ExecStart=" + program_folder + "TolvanFilter --foreground\n"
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
         "\n"
         "[Install]\n"
         "WantedBy=multi-user.target\n";
}

std::string RegistryUnitText(const std::string& program_folder) {
  return "# TolvanRegistry: the one owner of Tolvan's registry writes (root). See docs/registry.md.\n"
         "[Unit]\n"
         "Description=Orvantis Tolvan Registry\n"
         "# Value writes are judged by TolvanFilter when it runs; started after it, so the\n"
         "# first writes after boot are already judged.\n"
         "After=local-fs.target " + UnitFile(kFilterServiceName) + "\n"
         "\n"
         "[Service]\n"
         "Type=simple\n"
         "ExecStart=" + program_folder + "TolvanRegistry --foreground\n"
         "Restart=on-failure\n"
         "RestartSec=1\n"
         "\n"
         "[Install]\n"
         "WantedBy=multi-user.target\n";
}

std::string TmpfilesText(const std::string& runtime_folder) {
  std::string folder = runtime_folder;
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return "# Runtime folder of the Tolvan service: its sockets and locks.\n"
         "d " + folder + " 0755 root root -\n";
}

int InstallService(const std::string& program_folder, const std::string& runtime_folder,
                   bool automatic_start, const UnitPlaces& places,
                   std::vector<std::string>* messages, std::string* error) {
  if (platform::EnsureFolder(places.unit_folder, 0755, error) != 0 ||
      platform::EnsureFolder(places.tmpfiles_folder, 0755, error) != 0) {
    return -1;
  }
  if (WriteFile(places.unit_folder + UnitFile(kServiceName), ServiceUnitText(program_folder),
                messages, error) != 0 ||
      WriteFile(places.unit_folder + UnitFile(kFilterServiceName), FilterUnitText(program_folder),
                messages, error) != 0 ||
      WriteFile(places.unit_folder + UnitFile(kRegistryServiceName),
                RegistryUnitText(program_folder), messages, error) != 0 ||
      WriteFile(places.tmpfiles_folder + TmpfilesFile(), TmpfilesText(runtime_folder), messages,
                error) != 0) {
    return -1;
  }
  if (!places.use_systemctl) {
    if (messages) messages->push_back("systemd is not running here: units written, not enabled");
    return 0;
  }
  platform::RunCommand({"systemctl", "daemon-reload"});
  if (automatic_start) {
    if (platform::RunCommand({"systemctl", "enable", UnitFile(kFilterServiceName),
                              UnitFile(kRegistryServiceName), UnitFile(kServiceName)}) != 0) {
      if (error) *error = "systemctl enable " + UnitFile(kServiceName) + " failed";
      return -1;
    }
    if (messages) {
      messages->push_back("enabled " + UnitFile(kServiceName) + ", " + UnitFile(kFilterServiceName) +
                          " and " + UnitFile(kRegistryServiceName));
    }
  }
  return 0;
}

int UninstallService(const UnitPlaces& places, std::vector<std::string>* messages,
                     std::string* error) {
  if (places.use_systemctl) {
    platform::RunCommand({"systemctl", "--no-block", "stop", UnitFile(kServiceName)});
    platform::RunCommand({"systemctl", "--no-block", "stop", UnitFile(kRegistryServiceName)});
    platform::RunCommand({"systemctl", "disable", UnitFile(kServiceName), UnitFile(kFilterServiceName),
                          UnitFile(kRegistryServiceName)});
  }
  for (const std::string& path :
       {places.unit_folder + UnitFile(kServiceName), places.unit_folder + UnitFile(kFilterServiceName),
        places.unit_folder + UnitFile(kRegistryServiceName), places.tmpfiles_folder + TmpfilesFile()}) {
    if (unlink(path.c_str()) == 0) {
      if (messages) messages->push_back("removed " + path);
    } else if (errno != ENOENT) {
      if (error) *error = "cannot remove " + path + ": " + std::strerror(errno);
      return -1;
    }
  }
  if (places.use_systemctl) platform::RunCommand({"systemctl", "daemon-reload"});
  return 0;
}

}  // namespace tolvan

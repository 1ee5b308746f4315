// Registration of the system with the machine's supervisor: the one writer of the systemd
// units of TolvanFilter, TolvanService and TolvanRegistry (named as the services are known:
// Orvantis_TolvanFilter, Orvantis_TolvanService, Orvantis_TolvanRegistry) and of the
// tmpfiles.d entry that creates the runtime folder at boot. TolvanService /AddService and
// the installer both write through here, so the unit texts live in this file only.
//
// Every unit runs the programs of the installed tree /opt/Orvantis/Tolvan/ and nothing
// else: a unit that ran a build tree (say a checkout in a user's home) would hand root a
// program that user can change. Writing a unit therefore first checks that the program it
// runs is there, owned by root and writable by nobody else.
//
// The places are below a root folder ("/" for this machine; a scratch root for an image or
// a test). systemctl is asked to enable, start and stop only when systemd runs this machine
// and the root is "/"; otherwise the units are enabled offline (systemctl --root) and
// nothing is started.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan {

inline constexpr std::string_view kServiceName = "Orvantis_TolvanService";
inline constexpr std::string_view kServiceDisplayName = "Orvantis Tolvan System Service";
inline constexpr std::string_view kServiceDescription =
    "不正なプログラムによるデータ漏洩を防止します。";
inline constexpr std::string_view kFilterServiceName = "Orvantis_TolvanFilter";
inline constexpr std::string_view kFilterDisplayName = "Orvantis Tolvan Filter driver";
inline constexpr std::string_view kFilterDescription = "Orvantis Tolvan mini-filter driver";
inline constexpr std::string_view kRegistryServiceName = "Orvantis_TolvanRegistry";
// The program folder of an installed system; the units run nothing from anywhere else.
inline constexpr std::string_view kInstalledProgramFolder = "/opt/Orvantis/Tolvan/";

// Runs a command and answers its exit status (-1 when it could not run).
using CommandRunner = std::function<int(const std::vector<std::string>& argv)>;

struct UnitPlaces {
  std::string root = "/";       // with a trailing '/'
  std::string unit_folder;      // with a trailing '/'
  std::string tmpfiles_folder;  // with a trailing '/'
  bool use_systemctl = true;    // systemd runs this root: enable, start and stop live
  CommandRunner run;            // empty: the real commands
};

// /etc/systemd/system/ and /etc/tmpfiles.d/ below `root` (default "/"), unless
// TOLVAN_SYSTEMD_DIR and TOLVAN_TMPFILES_DIR name others; live systemctl only with systemd
// running, the root "/" and no override.
UnitPlaces DefaultUnitPlaces(const std::string& root = "/");

// "<name>.service"
std::string UnitFileName(std::string_view name);

std::string ServiceUnitText();
std::string FilterUnitText();
std::string RegistryUnitText();
std::string TmpfilesText(const std::string& runtime_folder);

// The installed program `name` under the root: 0, or -1 with *error saying why it cannot
// be run by a unit (missing, not a regular executable file, not root's, writable by others).
int CheckInstalledProgram(const UnitPlaces& places, std::string_view name, std::string* error);

// The filter's unit alone (the installer creates it before the service's).
int WriteFilterUnit(const UnitPlaces& places, std::vector<std::string>* messages,
                    std::string* error);
// The service's and the registry's units and the tmpfiles.d entry.
int WriteServiceUnits(const UnitPlaces& places, const std::string& runtime_folder,
                      std::vector<std::string>* messages, std::string* error);
// Enables `units` (names without ".service"): live, or offline below the root.
int EnableUnits(const UnitPlaces& places, const std::vector<std::string_view>& units,
                std::vector<std::string>* messages, std::string* error);
// Disables a unit; a unit that is not there counts as done.
int DisableUnit(const UnitPlaces& places, std::string_view unit, std::string* error);
// Stops the unit (live only, waiting for the stop), then removes its file; a missing unit
// counts as removed. With the service's unit go the registry's unit and the tmpfiles.d
// entry.
int RemoveUnit(const UnitPlaces& places, std::string_view unit,
               std::vector<std::string>* messages, std::string* error);
// Asks systemd to start the unit without waiting. -1 with *error when systemd does not run
// this root (nothing can be started).
int StartUnit(const UnitPlaces& places, std::string_view unit, std::string* error);

// /AddService: writes every unit and the tmpfiles.d entry; with `automatic_start` the
// units are enabled. 0, or -1 with *error naming the failing file or step. `messages`
// collects what was done.
int InstallService(const std::string& runtime_folder, bool automatic_start,
                   const UnitPlaces& places, std::vector<std::string>* messages,
                   std::string* error);

// /DelService: stops (live) and disables the units, removes their files. 0 also when
// nothing was installed; -1 with *error when a file could not be removed.
int UninstallService(const UnitPlaces& places, std::vector<std::string>* messages,
                     std::string* error);

}  // namespace tolvan

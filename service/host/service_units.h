// Registration of the service with the machine's supervisor. /AddService writes the systemd
// units of TolvanService, TolvanFilter and TolvanRegistry (named as the services are known:
// Orvantis_TolvanService, Orvantis_TolvanFilter, Orvantis_TolvanRegistry) and the tmpfiles.d
// entry that creates the runtime folder at boot, and enables the units; the unit texts live
// here and nowhere else; /DelService stops and disables them and
// removes the files. On a machine without systemd the files are still written, and the
// service is run by hand or by another supervisor.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tolvan {

inline constexpr std::string_view kServiceName = "Orvantis_TolvanService";
inline constexpr std::string_view kServiceDisplayName = "Orvantis Tolvan System Service";
inline constexpr std::string_view kServiceDescription =
    "不正なプログラムによるデータ漏洩を防止します。";
inline constexpr std::string_view kFilterServiceName = "Orvantis_TolvanFilter";
inline constexpr std::string_view kRegistryServiceName = "Orvantis_TolvanRegistry";

struct UnitPlaces {
  std::string unit_folder;      // with a trailing '/'
  std::string tmpfiles_folder;  // with a trailing '/'
  bool use_systemctl = true;    // run systemctl (daemon-reload, enable, stop, disable)
};

// /etc/systemd/system/ and /etc/tmpfiles.d/, unless TOLVAN_SYSTEMD_DIR and
// TOLVAN_TMPFILES_DIR name others; systemctl only with systemd running and no override.
UnitPlaces DefaultUnitPlaces();

std::string ServiceUnitText(const std::string& program_folder);
std::string FilterUnitText(const std::string& program_folder);
std::string RegistryUnitText(const std::string& program_folder);
std::string TmpfilesText(const std::string& runtime_folder);

// Writes the units and the tmpfiles.d entry; with `automatic_start` the units are enabled.
// 0, or -1 with *error naming the failing file or step. `messages` collects what was done.
int InstallService(const std::string& program_folder, const std::string& runtime_folder,
                   bool automatic_start, const UnitPlaces& places,
                   std::vector<std::string>* messages, std::string* error);

// Stops (without waiting) and disables the units, removes their files. 0 also when nothing
// was installed; -1 with *error when a file could not be removed.
int UninstallService(const UnitPlaces& places, std::vector<std::string>* messages,
                     std::string* error);

}  // namespace tolvan

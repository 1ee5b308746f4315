// Converts between the kernel's names and the names users and settings speak.
//
// Files: the interception daemon reports absolute POSIX paths, which are their own
// device paths and pass unchanged. Windows-form device paths
// ("\Device\HarddiskVolume1\Dir\File") convert through the device map the platform
// supplies (empty on this system, filled by tests and by any platform that has drives).
// Registry: "\REGISTRY\MACHINE\..." and "\REGISTRY\USER\..." convert to and from
// "HKLM\..." and "HKU\...".
//
// Each user (a request, a rule build) keeps its own converter; the map is read on first
// need and re-read only when a device name is not found. Failure is an empty result.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/device_map.h"

namespace tolvan {

class CNtPathConverter {
 public:
  explicit CNtPathConverter(platform::DeviceMap& devices);

  // "C:\Dir\*" -> "\Device\HarddiskVolume1\Dir\*"; a POSIX path is returned unchanged.
  // A drive whose device is unknown stays in place ("?:\Temp\*" -> "?:\Temp\*"). Empty
  // when the path has no drive.
  std::string Win32PathToNtPath(std::string_view path);

  // "\Device\HarddiskVolume1\Dir\File" -> "C:\Dir\File"; a POSIX path is returned
  // unchanged. The device name must end at a separator or at the end of the path, and
  // the longest matching device wins. Empty when no drive has the device.
  std::string DriverPathToAPIPath(std::string_view path);

  // Same as above into `out` (reusing its storage); false, with `out` empty, on failure.
  bool DriverPathToAPIPath(std::string_view path, std::string* out);

  // Re-reads the device map.
  void RefreshDriveMap();

  // "HKLM\x" -> "\REGISTRY\MACHINE\x", "HKU\x" -> "\REGISTRY\USER\x" (exact case); else
  // empty.
  static std::string HkeyToRegistryPath(std::string_view text);

  // The reverse of HkeyToRegistryPath; false, with `out` empty, when neither prefix fits.
  static bool RegistryPathToHkey(std::string_view text, std::string* out);
  static std::string RegistryPathToHkey(std::string_view text);

 private:
  // Index of the longest map entry whose device begins `path`, or -1.
  int FindDevice(std::string_view path) const;

  platform::DeviceMap& devices_;
  std::vector<platform::DeviceMapping> map_;
  bool loaded_ = false;
};

}  // namespace tolvan

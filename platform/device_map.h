// The drives a Windows-form path may name, and the kernel device behind each.
//
// Paths on this system are POSIX paths, and a POSIX path is its own device path, so the
// system's map is empty. The Windows-form conversions still run over the map a caller
// supplies (tests supply one), so both forms of path work in the same code.
#pragma once

#include <string>
#include <vector>

namespace tolvan::platform {

struct DeviceMapping {
  std::string device;  // e.g. "\Device\HarddiskVolume1"
  std::string drive;   // e.g. "C:"
};

class DeviceMap {
 public:
  virtual ~DeviceMap() = default;

  // Every drive present now, in drive order.
  virtual std::vector<DeviceMapping> ListDrives() = 0;

  // Device name of `drive` ("C:"); empty when the drive has none.
  virtual std::string QueryDevice(const std::string& drive) = 0;
};

// This system's map: no drives.
DeviceMap& SystemDeviceMap();

}  // namespace tolvan::platform

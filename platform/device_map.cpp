/*
 * Gives the system's map as one function-local static whose drive list and device query both
 * always return empty.
 */
#include "platform/device_map.h"

namespace tolvan::platform {
namespace {

class NoDrives final : public DeviceMap {
 public:
  std::vector<DeviceMapping> ListDrives() override { return {}; }
  std::string QueryDevice(const std::string&) override { return {}; }
};

}  // namespace

DeviceMap& SystemDeviceMap() {
  static NoDrives map;
  return map;
}

}  // namespace tolvan::platform

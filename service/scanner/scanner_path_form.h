// The path form the rule builder uploads, over the scanner's own path conversions: a file
// pattern in the form the filter reports (a POSIX path unchanged, a drive path through
// the device map), a registry pattern in the registry layer's form.
#pragma once

#include <string>
#include <string_view>

#include "platform/device_map.h"
#include "service/scanner/driver_rule_builder.h"
#include "service/scanner/nt_path_converter.h"

namespace tolvan {

class ScannerPathForm : public DriverRulePathForm {
 public:
  // `devices` must outlive the form.
  explicit ScannerPathForm(platform::DeviceMap& devices) : converter_(devices) {}
  std::string FileToDriverPath(std::string_view path) override {
    return converter_.Win32PathToNtPath(path);
  }
  std::string RegistryToDriverPath(std::string_view path) override {
    return CNtPathConverter::HkeyToRegistryPath(path);
  }

 private:
  CNtPathConverter converter_;
};

}  // namespace tolvan

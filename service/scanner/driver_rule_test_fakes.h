// Fakes for the rule upload tests: a path form with one drive, and a command port that
// records every command and answers as told.
#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "service/scanner/driver_command_port.h"
#include "service/scanner/driver_rule_builder.h"

namespace tolvan::testing {

// "C:\x" -> "\Device\HarddiskVolume1\x", POSIX paths unchanged, anything else nothing;
// "HKLM\x" / "HKU\x" -> "\REGISTRY\MACHINE\x" / "\REGISTRY\USER\x".
class FakePathForm : public DriverRulePathForm {
 public:
  std::string FileToDriverPath(std::string_view path) override {
    if (path.starts_with("/")) return std::string(path);
    if (path.starts_with("C:\\")) return "\\Device\\HarddiskVolume1" + std::string(path.substr(2));
    return {};
  }
  std::string RegistryToDriverPath(std::string_view path) override {
    if (path.starts_with("HKLM\\")) return "\\REGISTRY\\MACHINE\\" + std::string(path.substr(5));
    if (path.starts_with("HKU\\")) return "\\REGISTRY\\USER\\" + std::string(path.substr(4));
    return {};
  }
};

class FakeCommandPort : public DriverCommandPort {
 public:
  // Decides the answer to each command; the default takes every command (version 0x130).
  std::function<int(const DriverCommand&, DriverCommandAnswer*)> answer =
      [](const DriverCommand& command, DriverCommandAnswer* out) {
        out->returned_bytes = kCommandResultSize;
        out->result = command.code == CmdGetVersion ? kDriverVersion : kStatusSuccess;
        return 0;
      };
  std::vector<DriverCommand> sent;

  int SendCommand(const DriverCommand& command, DriverCommandAnswer* out) override {
    sent.push_back(command);
    return answer(command, out);
  }

  std::vector<uint32_t> Codes() const {
    std::vector<uint32_t> codes;
    for (const DriverCommand& command : sent) codes.push_back(command.code);
    return codes;
  }
};

}  // namespace tolvan::testing

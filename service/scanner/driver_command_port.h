// The command side of the filter port as the rule upload sees it: one command out, its
// 32-bit answer back. The driver link implements it over the filter's control channel;
// tests implement it with a fake that records what was sent.
#pragma once

#include <cstdint>

#include "driver/core/port_messages.h"

namespace tolvan {

struct DriverCommandAnswer {
  uint32_t returned_bytes = 0;  // bytes of answer the filter wrote (4, or 0 for none)
  uint32_t result = 0;          // kStatus*, or the version for CmdGetVersion
};

class DriverCommandPort {
 public:
  virtual ~DriverCommandPort() = default;
  // Sends the first command.size bytes of `command` with a zeroed 4-byte answer buffer.
  // Returns 0 with the answer, or -1 when the command could not be sent or no answer came.
  virtual int SendCommand(const DriverCommand& command, DriverCommandAnswer* answer) = 0;
};

}  // namespace tolvan

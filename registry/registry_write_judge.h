// Who decides a registry value write before it takes effect. TolvanFilter does, when it
// runs (FilterWriteJudge); without it every write goes ahead (NoFilterJudge). As with the
// kernel filter, only a decided block stops a write: any failure to get a verdict lets it
// proceed.
#pragma once

#include "driver/core/port_messages.h"

namespace tolvan {

class RegistryWriteJudge {
 public:
  virtual ~RegistryWriteJudge() = default;
  // True when the write in `request` may go ahead. May wait for the user's answer.
  virtual bool Allows(const ScanRequest& request) = 0;
};

class NoFilterJudge final : public RegistryWriteJudge {
 public:
  bool Allows(const ScanRequest&) override { return true; }
};

}  // namespace tolvan

// What a scanner start reads from the runtime rules: the global unload protection, each
// protection rule's settings for its filter records, and what each rule says when an
// access needs the user but nobody can answer.
#pragma once

#include <vector>

#include "common/protect_rule.h"
#include "common/rule_manager_base.h"
#include "service/scanner/driver_rule_builder.h"

namespace tolvan {

// What a rule says for an access that needs the user when nobody can answer.
struct NoUserChoice {
  bool boot_time_protect = false;  // ProtectInfo::ProtectOption::BootTimeProtect
  bool accept_if_no_ui = true;     // ProtectInfo::ProgramOption::AcceptIfNoUI
};

struct ScannerStartSetting {
  bool global_unload_protect = false;   // GlobalOption::UnloadProtect
  std::vector<DriverRuleSource> rules;  // the protection rules, in setting order
  std::vector<NoUserChoice> no_user;    // by rule position
};

DriverRuleSource DriverRuleSourceOf(const CProtectRule& rule);
NoUserChoice NoUserChoiceOf(const CProtectRule& rule);

// Reads everything above from `rules` (under the document's lock).
ScannerStartSetting ReadScannerStartSetting(CRuleManagerBase& rules);

}  // namespace tolvan

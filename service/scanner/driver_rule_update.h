// The upload of the whole rule table at every scanner start: unload protection as the
// setting says, the version check, scanning off while the table is replaced, the built-in
// records, each rule's chain as its group, the closing record, scanning on.
//
// Any command the filter does not take ends the start: the table is cleared, scanning
// stays off, and CScannerException names the command, so a scanner never runs over half a
// table or a table from an earlier setting.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "service/scanner/driver_rule_builder.h"
#include "service/scanner/driver_rule_config.h"

namespace tolvan {

// Message of a start that fails on a command; the command and its status follow it.
inline constexpr const char* kTextDriverCommandFailed = "ドライバへのルール設定に失敗しました";
// Reports of a rule with patterns too long for a record; the rule's name, its group and
// the patterns follow. The first when the rest of the rule still protects, the second
// when nothing of it is left.
inline constexpr const char* kTextPatternTooLongDropped = "長すぎるパターンを保護ルールから除外しました";
inline constexpr const char* kTextPatternTooLongRuleOff =
    "長すぎるパターンのため、保護ルールを適用できませんでした";

struct DriverRuleUpdate {
  bool global_unload_protect = false;   // GlobalOption::UnloadProtect
  uint32_t own_pid = 0;                 // the service's own process id
  std::vector<DriverRuleSource> rules;  // protection rules in setting order
};

// Runs the sequence above. Rules that yield no records keep their group numbers unused.
// Each rule that lost patterns for being too long is described once in `rule_errors` for
// the log, with its name. Throws CScannerException on a version mismatch or on any
// command that fails.
void UpdateDriverRules(CScannerDriverRuleConfig& config, CScannerDriverRuleBuilder& builder,
                       const DriverRuleUpdate& update, std::vector<std::string>* rule_errors);

}  // namespace tolvan

/*
 * Turns the runtime rule document into a ScannerStartSetting. Each rule is copied out by index,
 * then split into its filter-record fields and its no-user choice, so both vectors line up by rule
 * position. The document's mutex is held for the whole read.
 */
#include "service/scanner/scanner_start_setting.h"

#include <mutex>

namespace tolvan {

DriverRuleSource DriverRuleSourceOf(const CProtectRule& rule) {
  DriverRuleSource source;
  source.name = GetRuleText(rule, layout::kName);
  source.event_type = GetRuleText(rule, layout::kEventType);
  // Switches are stored as integers, and any nonzero value counts as set.
  source.read_access = GetRuleInt(rule, layout::kReadAccess) != 0;
  source.write_access = GetRuleInt(rule, layout::kWriteAccess) != 0;
  source.execute_access = GetRuleInt(rule, layout::kExecuteAccess) != 0;
  source.protect_paths = GetRuleListItems(rule, layout::kProtectPathList);
  source.protect_files = GetRuleListItems(rule, layout::kProtectFileList);
  source.exclusion_paths = GetRuleListItems(rule, layout::kExclusionPathList);
  source.exclusion_files = GetRuleListItems(rule, layout::kExclusionFileList);
  source.unload_protect = GetRuleInt(rule, layout::kUnloadProtect) != 0;
  return source;
}

// Both fields are overwritten, so the struct's member defaults do not apply here. An unset rule
// gets whatever GetRuleInt yields; the test expects boot-time off and accept on.
NoUserChoice NoUserChoiceOf(const CProtectRule& rule) {
  NoUserChoice choice;
  choice.boot_time_protect = GetRuleInt(rule, layout::kBootTimeProtect) != 0;
  choice.accept_if_no_ui = GetRuleInt(rule, layout::kAcceptIfNoUI) != 0;
  return choice;
}

ScannerStartSetting ReadScannerStartSetting(CRuleManagerBase& rules) {
  ScannerStartSetting setting;
  // Held until return so the count and every rule read come from one document state, and no index
  // can pass a count that changed meanwhile.
  std::lock_guard<std::recursive_mutex> hold(rules.GetDocument().Mutex());
  setting.global_unload_protect = GetGlobalUnloadProtect(rules.GetSetting()) != 0;
  const int count = rules.GetRuleCount();
  for (int i = 0; i < count; ++i) {
    CProtectRule rule;
    rules.GetRule(i, rule);
    // Both vectors are pushed in the same pass, so rules[i] and no_user[i] describe the same rule.
    // NoUserQuestion relies on this when it indexes by group - 1000.
    setting.rules.push_back(DriverRuleSourceOf(rule));
    setting.no_user.push_back(NoUserChoiceOf(rule));
  }
  return setting;
}

}  // namespace tolvan

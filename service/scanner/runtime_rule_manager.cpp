/*
 * Refreshes the rule copy from its source, and fails when the file cannot be read or holds no
 * protect rule.
 */
#include "service/scanner/runtime_rule_manager.h"

namespace tolvan {

int CScannerRuntimeRuleManager::Load(CRuleReaderWriter& source, std::string* message) {
  if (source.Reload() != 0) {
    if (message != nullptr) *message = kRuntimeSettingLoadFailed;
    return -1;
  }
  source.ReadSetting(GetSetting());
  // The count is taken on the copy just made, so a file without rules fails even though its
  // setting was copied.
  if (GetRuleCount() == 0) {
    if (message != nullptr) *message = kRuntimeNoProtectRule;
    return -1;
  }
  return 0;
}

}  // namespace tolvan

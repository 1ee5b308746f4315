// CScannerRuntimeRuleManager: the scanner's working copy of the rules. The scanner never
// judges against the rule file itself: at every start it reads the file again and takes a
// copy of the setting, and permanent answers change the file and this copy together (the
// core operations of CRuleUpdater), so they count from the next request on.
//
// Lives inside the access check manager and is used under its lock.
#pragma once

#include <string>
#include <string_view>

#include "common/rule_manager_base.h"
#include "service/rules/rule_updater.h"

namespace tolvan {

// The module and texts of a failed load, as the scanner reports its start-up failure.
inline constexpr std::string_view kRuntimeRuleModule = "ScannerRuntimeRuleManager";
inline constexpr std::string_view kRuntimeSettingLoadFailed = "設定のロードに失敗しました";
inline constexpr std::string_view kRuntimeNoProtectRule = "保護ルールが設定されていません";

class CScannerRuntimeRuleManager : public CRuleManagerBase {
 public:
  // Reloads `source` from its file and takes a copy of its setting. 0, or -1 with
  // *message set to kRuntimeSettingLoadFailed (the file could not be read; the previous
  // copy stays) or kRuntimeNoProtectRule (the copy holds no rule). The scanner turns a
  // failure into its start-up exception with module kRuntimeRuleModule.
  int Load(CRuleReaderWriter& source, std::string* message);
};

}  // namespace tolvan

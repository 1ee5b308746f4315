/*
 * Reads a category's RuleType, falling back to the LeakGuard rule type when the node has none.
 */
#include "editor/templates/category_info.h"

#include "common/setting_layout.h"

namespace tolvan {

std::string CCategoryInfo::GetRuleType() const {
  return GetString(kCategoryRuleType, layout::kRuleTypeLeakGuard);
}

}  // namespace tolvan

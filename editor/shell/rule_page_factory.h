// The one place where the two rule pages ("LeakGuard" and "SystemGuard") are made, so the
// window never knows which widget shows a rule list.
#pragma once

#include <string_view>

#include "editor/shell/editor_context.h"

class QWidget;

namespace tolvan::shell {

// The rule page for `rule_type` (layout::kRuleTypeLeakGuard or kRuleTypeSystemGuard).
QWidget* CreateRulePage(std::string_view rule_type, EditorContext& context, QWidget* parent);

}  // namespace tolvan::shell

// The one place where the two rule pages ("LeakGuard" and "SystemGuard") are made, so the
// window never knows which widget shows a rule list.
#pragma once

#include <functional>
#include <string_view>

#include "editor/shell/editor_context.h"

class QWidget;

namespace tolvan::shell {

// The rule page for `rule_type` (layout::kRuleTypeLeakGuard or kRuleTypeSystemGuard) over
// the loaded settings and catalogue; `changed` runs after the page added, edited or deleted
// a rule (the window repaints its unsaved-changes note).
QWidget* CreateRulePage(std::string_view rule_type, EditorContext& context, QWidget* parent,
                        std::function<void()> changed);

}  // namespace tolvan::shell

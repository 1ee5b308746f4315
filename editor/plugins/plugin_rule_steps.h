// The plug-in's part of one rule creation, in the editor's calling order:
//   load; (re-initialisation only) pre-clear old rule; the template copied into the rule
//   (the caller's step); init rule; exec plug-in UI; build rule behind the progress texts;
//   unload.
// A failed step ends the sequence with the text the administrator sees: the load-failure
// text, "中断しました。" for a cancelled dialog, or the plug-in's last error text. -1000
// (a step the plug-in does not implement) counts as success.
//
// The rule builder runs this; build rule belongs on its worker thread, which is the
// caller's choice of `show_progress` and `build_rule_runner`.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/protect_rule.h"
#include "editor/plugins/protect_rule_plugin.h"

namespace tolvan::editor {

struct PluginRuleSteps {
  CProtectRule template_rule;
  CProtectRule rule;            // the rule being built
  const CProtectRule* old_rule = nullptr;  // the rule as it was, when re-initialising
  void* parent_window = nullptr;
  int new_rule = 1;
  // Copies the template into the rule and expands its lists.
  std::function<void()> copy_template;
  // Shows (true) or hides (false) the progress texts around build rule; may be empty.
  std::function<void(bool visible, std::string_view title, std::string_view text)> progress;
};

struct PluginRuleOutcome {
  bool ok = true;
  bool cancelled = false;  // the administrator cancelled the plug-in's dialog
  std::string message;     // the text to show when !ok
};

PluginRuleOutcome RunPluginRuleSteps(CProtectRulePlugin& host, const PluginRuleSteps& steps);

}  // namespace tolvan::editor

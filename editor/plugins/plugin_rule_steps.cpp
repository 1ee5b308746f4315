/*
 * Runs one rule creation's plug-in calls in order against a CProtectRulePlugin, stopping at the
 * first failed step and turning it into a PluginRuleOutcome.
 */
#include "editor/plugins/plugin_rule_steps.h"

#include "editor/plugins/plugin_texts.h"

namespace tolvan::editor {

namespace {

// Not-implemented counts as success, so a plug-in exporting only InitPlugin and ClosePlugin passes
// every step.
bool Succeeded(int result) {
  return result == plugin::kResultSuccess || result == plugin::kResultNotImplemented;
}

PluginRuleOutcome Failure(std::string message, bool cancelled = false) {
  return PluginRuleOutcome{false, cancelled, std::move(message)};
}

}  // namespace

PluginRuleOutcome RunPluginRuleSteps(CProtectRulePlugin& host, const PluginRuleSteps& steps) {
  if (host.Load(steps.template_rule) != 0) return Failure(std::string(kPluginLoadFailed));
  // The host unloads when this function leaves, whatever the outcome.
  struct Unloader {
    CProtectRulePlugin& host;
    ~Unloader() { host.Unload(); }
  } unloader{host};

  // Pre-clear runs only when re-initialising, before the template is copied over the rule.
  if (steps.old_rule != nullptr &&
      !Succeeded(host.PreClearOldRule(*steps.old_rule, steps.template_rule))) {
    return Failure(host.GetLastErrorText());
  }
  if (steps.copy_template) steps.copy_template();
  if (!Succeeded(host.InitRule(steps.rule, steps.template_rule, steps.new_rule))) {
    return Failure(host.GetLastErrorText());
  }
  int ui = host.ExecPluginUI(steps.parent_window, steps.rule, steps.new_rule);
  // Cancellation is tested before Succeeded so that it gets its own text and the cancelled flag.
  if (ui == plugin::kResultCancelled) return Failure(std::string(kPluginCancelled), true);
  if (!Succeeded(ui)) return Failure(host.GetLastErrorText());

  if (steps.progress) steps.progress(true, kPluginProgressTitle, kPluginProgressText);
  int built = host.BuildRule(steps.rule, steps.new_rule);
  // The progress texts are hidden before the result is checked, so a failed build does not leave
  // them shown.
  if (steps.progress) steps.progress(false, kPluginProgressTitle, kPluginProgressText);
  if (!Succeeded(built)) return Failure(host.GetLastErrorText());
  return PluginRuleOutcome{};
}

}  // namespace tolvan::editor

// RuleTemplateRunner: how the rule pages make a rule from a template and initialise a rule
// again. The pages only ask; the runner decides how (the rule builder with its plug-in
// host, or the template application alone). Errors are CProtectRuleBuilderException with
// the text the page shows; the settings are then left as they were.
//
// DirectTemplateRunner runs the rule builder (CreateRuleFromTemplate, and RebuildRule with
// the rule kept in place), with the editor's plug-in host behind it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/protect_rule.h"
#include "common/workspace_list_access.h"
#include "editor/templates/template_manager.h"
#include "editor/templates/template_plugin_host.h"

class QWidget;

namespace tolvan {
class CSettingManager;
}

namespace tolvan::pages {

class RuleTemplateRunner {
 public:
  virtual ~RuleTemplateRunner() = default;
  // Adds a rule made from `template_name` in a transaction of its own; the rule's name.
  virtual std::string CreateRule(std::string_view template_name, QWidget* parent) = 0;
  // Makes `rule` (an element of `rules`) again from its template, keeping its Name. The
  // caller holds the transaction and rolls it back on an error.
  virtual void ReinitialiseRule(const CProtectRule& rule, const CWorkspaceListAccess& rules,
                                QWidget* parent) = 0;
};

class DirectTemplateRunner : public RuleTemplateRunner {
 public:
  // `plugin` (not owned) may be null: templates naming a plug-in then fail to load it.
  DirectTemplateRunner(CSettingManager& settings, const CProtectRuleTemplateManager& templates,
                       TemplatePluginHost* plugin)
      : settings_(settings), templates_(templates), plugin_(plugin) {}

  std::string CreateRule(std::string_view template_name, QWidget* parent) override;
  void ReinitialiseRule(const CProtectRule& rule, const CWorkspaceListAccess& rules,
                        QWidget* parent) override;

 private:
  CSettingManager& settings_;
  const CProtectRuleTemplateManager& templates_;
  TemplatePluginHost* plugin_;
};

// The editor's own runner: the template application over a plug-in host of this program's
// folders, whose unsigned-plug-in warning is a message box over the page.
std::unique_ptr<RuleTemplateRunner> MakeEditorTemplateRunner(
    CSettingManager& settings, const CProtectRuleTemplateManager& templates);

}  // namespace tolvan::pages

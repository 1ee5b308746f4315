// TemplateRuleBuilder: the default rule set's builder without a window. Each rule is made
// by the template application's one entry point, with the template's plug-in run through
// the signed plug-in host (its build hook included); what it does goes to the terminal as
// progress lines. A plug-in that is not signed is refused, as nobody is there to agree.
#pragma once

#include <string>

#include "editor/installer/installer_ports.h"
#include "editor/plugins/plugin_prompt.h"
#include "editor/plugins/protect_rule_plugin.h"
#include "editor/templates/template_manager.h"

namespace tolvan {

class TemplateRuleBuilder : public DefaultRuleBuilder, private editor::PluginPrompt {
 public:
  // `program_folder` holds Template/; `setting_folder` is where the plug-ins' settings go.
  TemplateRuleBuilder(const std::string& program_folder, const std::string& setting_folder,
                      InstallerPrompt* prompt);

  void Build(CSettingManager& settings, std::string_view template_name) override;

 private:
  bool ConfirmUnsignedPlugin(std::string_view text) override;

  CProtectRuleTemplateManager templates_;
  editor::CProtectRulePlugin host_;
  InstallerPrompt* prompt_;
};

}  // namespace tolvan

/*
 * Builds one default rule from a named template without a window; the templates are read once when
 * the builder is made, and the plug-in host is unloaded after each rule, whether the build
 * succeeded or threw.
 */
#include "editor/installer/template_rule_builder.h"

#include "common/setting_layout.h"
#include "editor/templates/protect_rule_plugin_adapter.h"
#include "editor/templates/template_application.h"

namespace tolvan {

TemplateRuleBuilder::TemplateRuleBuilder(const std::string& program_folder,
                                         const std::string& setting_folder,
                                         InstallerPrompt* prompt)
    : templates_(program_folder),
      host_(editor::PluginFolders{program_folder, setting_folder}, this, nullptr),
      prompt_(prompt) {
  templates_.Load();
}

// Answers no every time, since nobody is there to agree, and the note says the plug-in is not run.
bool TemplateRuleBuilder::ConfirmUnsignedPlugin(std::string_view) {
  prompt_->Note("  a plug-in without a valid signature is not run");
  return false;
}

void TemplateRuleBuilder::Build(CSettingManager& settings, std::string_view template_name) {
  ProtectRulePluginAdapter adapter(host_);
  try {
    std::string name = CreateRuleFromTemplate(settings, templates_, template_name, &adapter, false);
    host_.Unload();
    prompt_->Note("  rule \"" + name + "\" created");
  } catch (...) {
    if (!host_.LoadError().empty()) prompt_->Note("  " + host_.LoadError());
    host_.Unload();
    throw;
  }
}

}  // namespace tolvan

/*
 * Carries out the two ways a rule page asks for a rule from a template. DirectTemplateRunner hands
 * each request straight to the rule builder, with the plug-in host it was given or none.
 * EditorTemplateRunner builds a fresh Host for every call and delegates to a DirectTemplateRunner
 * over that host's adapter. The Host bundles a message-box prompt, the plug-in and its adapter,
 * and all of them live only for that one call.
 */
#include "editor/pages/rule_template_runner.h"

#include <QMessageBox>

#include "common/setting_layout.h"
#include "editor/builder/rule_creation.h"
#include "editor/pages/shown_text.h"
#include "editor/plugins/plugin_environment.h"
#include "editor/plugins/plugin_prompt.h"
#include "editor/plugins/protect_rule_plugin.h"
#include "editor/settings/setting_manager.h"
#include "editor/templates/protect_rule_plugin_adapter.h"
#include "editor/templates/template_application.h"

namespace tolvan::pages {

std::string DirectTemplateRunner::CreateRule(std::string_view template_name, QWidget*) {
  return CreateRuleFromTemplate(settings_, templates_, template_name, plugin_, true);
}

void DirectTemplateRunner::ReinitialiseRule(const CProtectRule& rule,
                                            const CWorkspaceListAccess& rules, QWidget* parent) {
  // The template is read from the rule itself, so the rule is rebuilt from the same template it
  // was made from.
  std::string template_name = GetRuleText(rule, layout::kTemplateName);
  // The rule builder: template, plug-in hooks, automatic program searches, final check.
  builder::RebuildRule(TemplateApplication{templates_, rules, plugin_}, template_name, rule,
                       parent);
}

namespace {

class MessageBoxPrompt : public editor::PluginPrompt {
 public:
  // Only the Ok button confirms. Cancel is the default button, so pressing Enter declines the
  // unsigned plug-in.
  bool ConfirmUnsignedPlugin(std::string_view text) override {
    return QMessageBox::warning(nullptr, QStringLiteral("Tolvan"), ShownText(text),
                                QMessageBox::Ok | QMessageBox::Cancel,
                                QMessageBox::Cancel) == QMessageBox::Ok;
  }
};

// The runner with the plug-in host it owns; a host serves one rule creation, so a fresh
// one is made for each.
class EditorTemplateRunner : public RuleTemplateRunner {
 public:
  EditorTemplateRunner(CSettingManager& settings, const CProtectRuleTemplateManager& templates)
      : settings_(settings), templates_(templates) {}

  // The host lives on the stack for this call only. `direct` keeps a pointer to host.adapter, and
  // neither outlives this scope.
  std::string CreateRule(std::string_view template_name, QWidget* parent) override {
    Host host(templates_);
    DirectTemplateRunner direct(settings_, templates_, &host.adapter);
    return direct.CreateRule(template_name, parent);
  }
  void ReinitialiseRule(const CProtectRule& rule, const CWorkspaceListAccess& rules,
                        QWidget* parent) override {
    // This is the same per-call host as in CreateRule, so a reinitialisation never reuses a
    // plug-in from an earlier call.
    Host host(templates_);
    DirectTemplateRunner direct(settings_, templates_, &host.adapter);
    direct.ReinitialiseRule(rule, rules, parent);
  }

 private:
  // The members must stay in this order. `plugin` is built with &prompt and `adapter` is built
  // from `plugin`, and members initialise in declaration order, so reordering would hand each one
  // an unbuilt member.
  struct Host {
    explicit Host(const CProtectRuleTemplateManager& templates)
        : plugin(Folders(templates), &prompt, nullptr), adapter(plugin) {}
    // Starts from this program's plug-in folders and replaces program_folder with the templates'
    // program folder, so plug-ins are looked up beside the templates in use.
    static editor::PluginFolders Folders(const CProtectRuleTemplateManager& templates) {
      editor::PluginFolders folders = editor::PluginFolders::OfThisProgram();
      folders.program_folder = templates.GetProgramFolder();
      return folders;
    }
    MessageBoxPrompt prompt;
    editor::CProtectRulePlugin plugin;
    ProtectRulePluginAdapter adapter;
  };

  CSettingManager& settings_;
  const CProtectRuleTemplateManager& templates_;
};

}  // namespace

// The runner keeps references to `settings` and `templates`, so both must outlive the returned
// object.
std::unique_ptr<RuleTemplateRunner> MakeEditorTemplateRunner(
    CSettingManager& settings, const CProtectRuleTemplateManager& templates) {
  return std::make_unique<EditorTemplateRunner>(settings, templates);
}

}  // namespace tolvan::pages

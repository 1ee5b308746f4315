// Making a rule of the user's settings from a template: the rule's name (the template's
// name, or name_00, name_01, … for templates that may be registered many times), the
// refusal of a second rule from a template that may be registered once, the copy, the
// expansion of %NAME% in the path and program lists, the plug-in's hooks, and the final
// check that the rule protects something. Every error is a CProtectRuleBuilderException
// with the text the editor shows; the caller's transaction then rolls everything back.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "common/protect_rule.h"
#include "common/workspace_list_access.h"
#include "editor/plugins/plugin_texts.h"
#include "editor/templates/environment_expansion.h"
#include "editor/templates/template_manager.h"
#include "editor/templates/template_plugin_host.h"

namespace tolvan {

class CSettingManager;

inline constexpr std::string_view kTextInternalError =
    "ルール登録処理中に、内部エラーが発生しました。";
inline constexpr std::string_view kTextPluginLoadError = editor::kPluginLoadFailed;
inline constexpr std::string_view kTextAlreadyRegistered =
    "この保護ルールは、すでに登録されています。\r\nこの保護ルールは多重登録できません。";
inline constexpr std::string_view kTextAbnormalRule =
    "ルール生成中に、内部エラーが発生しました。\r\n生成されたルールが異常です。";
// The name of the k-th rule of a template that may be registered many times.
inline constexpr const char* kMultiItemNameFormat = "%s_%02d";

class CProtectRuleBuilderException : public std::exception {
 public:
  explicit CProtectRuleBuilderException(std::string_view text, bool cancelled = false)
      : text_(text), cancelled_(cancelled) {}
  const char* what() const noexcept override { return text_.c_str(); }
  const std::string& GetText() const { return text_; }
  bool IsCancelledByUser() const { return cancelled_; }

 private:
  std::string text_;
  bool cancelled_;
};

// `name` followed by "_" and `number` with at least two digits.
std::string FormatMultiItemName(std::string_view name, int number);

struct TemplateApplication {
  const CProtectRuleTemplateManager& templates;
  // The user's rule list (Setting::ProtectRule), which `target` belongs to.
  CWorkspaceListAccess rules;
  // May be null: a template naming a plug-in then fails as a plug-in that cannot load.
  TemplatePluginHost* plugin = nullptr;
  EnvironmentLookup environment = ProcessEnvironment;
};

// Makes `target` a copy of the template `template_name`. `new_rule` non-zero: `target`
// was just added; zero: an existing rule is initialised again and keeps its name.
// Throws CProtectRuleBuilderException.
void ApplyTemplate(const TemplateApplication& application, std::string_view template_name,
                   const CProtectRule& target, int new_rule);

// The last check of a built rule: a name, and at least one protected path or file
// pattern. Throws CProtectRuleBuilderException.
void CheckBuiltRule(const CProtectRule& rule);

// The whole creation behind the template picker and the default rule set, inside one
// transaction of `settings`: add a rule, build it with the rule builder (template,
// plug-in, automatic program searches, final check), sort the rule list in template order
// when `sort` is set, commit. On any error the transaction is rolled back (the new rule
// goes with it) and the exception goes on. Returns the rule's name. Defined by the rule
// builder (editor/builder/rule_creation.cpp), which this library links: it shows the
// default progress (builder::SetDefaultProgressFactory) and searches this machine's
// registry store and desktop registrations. builder::CreateRuleWithBuilder takes both.
std::string CreateRuleFromTemplate(CSettingManager& settings,
                                   const CProtectRuleTemplateManager& templates,
                                   std::string_view template_name, TemplatePluginHost* plugin,
                                   bool sort);

}  // namespace tolvan

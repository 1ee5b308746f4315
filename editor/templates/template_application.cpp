/*
 * Builds one user rule from a template. ApplyTemplate fetches the template and loads the host's
 * plug-in when a plug-in file is named. It then picks the name and lets the plug-in see the old
 * rule, before replacing the target with a copy of the template. After the copy it expands %NAME%
 * in three lists as the template's switches say, runs the plug-in's InitRule, and writes the name
 * last. Each failure leaves through Fail as a CProtectRuleBuilderException carrying the text to
 * show.
 */
#include "editor/templates/template_application.h"

#include <cstdio>
#include <vector>

#include "common/rule_manager_base.h"
#include "common/setting_layout.h"

namespace tolvan {

namespace {

[[noreturn]] void Fail(std::string_view text) { throw CProtectRuleBuilderException(text); }

// A plug-in result: 0 and "absent" go on, anything else fails with the plug-in's text.
void CheckPluginResult(TemplatePluginHost& plugin, int result) {
  // kPluginEntryAbsent means the plug-in lacks that entry, which is not an error.
  if (result != 0 && result != kPluginEntryAbsent) Fail(plugin.GetLastErrorText());
}

std::string ChooseName(const TemplateApplication& application, std::string_view template_name,
                       const CProtectRule& template_rule, const CProtectRule& target,
                       int new_rule) {
  // A re-initialised rule keeps its name; it is read here because target is cleared later.
  if (!new_rule) return GetRuleText(target, layout::kName);
  if (GetRuleInt(template_rule, layout::kMultiItem) != 0) {
    // The names in use, taken once: the search below is then linear in the list.
    std::vector<std::string> items;
    int count = application.rules.GetChildNames(items);
    std::vector<std::string> names;
    names.reserve(items.size());
    for (const std::string& item : items) {
      names.push_back(GetRuleText(CProtectRule(application.rules.GetChild(item)), layout::kName));
    }
    // At most count names are in use, so one of the count + 1 candidates is free, and the lowest
    // is taken: with Folder_00 and Folder_02 in use, k = 1 gives Folder_01.
    for (int k = 0; k <= count; ++k) {
      std::string name = FormatMultiItemName(template_name, k);
      bool taken = false;
      for (const std::string& used : names) taken = taken || used == name;
      if (!taken) return name;
    }
    Fail(kTextInternalError);  // unreachable: count + 1 names cannot all be taken
  }
  // A once-only template is refused if some rule came from it, even after a rename, or if some
  // rule already carries its name.
  if (FindRuleByText(application.rules, layout::kTemplateName, template_name) >= 0 ||
      FindRuleByText(application.rules, layout::kName, template_name) >= 0) {
    Fail(kTextAlreadyRegistered);
  }
  return std::string(template_name);
}

void ExpandList(const CProtectRule& rule, const layout::RuleIntKey& expand,
                const layout::RuleListKey& list_key, const EnvironmentLookup& environment) {
  // The switch is read from target after the copy, so it is the template's value.
  if (GetRuleInt(rule, expand) == 0) return;
  CWorkspaceStringList list = GetRuleList(rule, list_key);
  int count = list.GetCount();
  // Names the lookup does not know stay in the item as %NAME%.
  for (int i = 0; i < count; ++i) list.SetAt(i, ExpandEnvironmentText(list.GetAt(i), environment));
}

}  // namespace

std::string FormatMultiItemName(std::string_view name, int number) {
  char suffix[16];
  // %02d is a minimum width: 7 gives "_07" and 100 gives "_100".
  std::snprintf(suffix, sizeof(suffix), "_%02d", number);
  return std::string(name) + suffix;
}

void ApplyTemplate(const TemplateApplication& application, std::string_view template_name,
                   const CProtectRule& target, int new_rule) {
  CProtectRule template_rule;
  if (application.templates.GetTemplate(template_name, template_rule) != 0) {
    Fail(kTextInternalError);
  }
  TemplatePluginHost* plugin = nullptr;
  if (!GetRuleText(template_rule, layout::kPluginFile).empty()) {
    // A missing host and a failed Load end with the same text.
    if (application.plugin == nullptr || application.plugin->Load(template_rule) != 0) {
      Fail(kTextPluginLoadError);
    }
    plugin = application.plugin;
  }
  std::string name = ChooseName(application, template_name, template_rule, target, new_rule);
  if (!new_rule && plugin != nullptr) {
    CheckPluginResult(*plugin, plugin->PreClearOldRule(target, template_rule));
  }
  // Clearing first keeps keys of the old rule that the template lacks from surviving the copy.
  target.Clear();
  target.CopyFrom(template_rule);
  ExpandList(target, layout::kExpandProtectPathList, layout::kProtectPathList,
             application.environment);
  ExpandList(target, layout::kExpandAcceptProgramList, layout::kAcceptProgramList,
             application.environment);
  ExpandList(target, layout::kExpandExclusionList, layout::kExclusionPathList,
             application.environment);
  if (plugin != nullptr) {
    // InitRule still sees the template's name here; the chosen name is written only after it.
    CheckPluginResult(*plugin, plugin->InitRule(target, template_rule, new_rule));
  }
  SetRuleText(target, layout::kName, name);
}

void CheckBuiltRule(const CProtectRule& rule) {
  if (GetRuleText(rule, layout::kName).empty() ||
      (GetRuleList(rule, layout::kProtectPathList).GetCount() == 0 &&
       GetRuleList(rule, layout::kProtectFileList).GetCount() == 0)) {
    Fail(kTextAbnormalRule);
  }
}

}  // namespace tolvan

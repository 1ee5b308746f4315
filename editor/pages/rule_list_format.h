// What the rule pages show of the settings, computed without a window: the lines of one
// rule in the owner-drawn list (title, description with "\r\n" as " ", protection
// summary), the entries of the category combo box, and the read of the rules of one page.
//
// A listed rule remembers its position in the ProtectRule list together with its Name, and
// the page finds it again only when both still agree, so two rules with the same (or an
// empty) name in a hand-written Setting.xml can never make an edit or a delete act on the
// wrong one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/protect_rule.h"
#include "common/workspace_list_access.h"
#include "editor/templates/template_manager.h"

namespace tolvan::pages {

struct RuleListEntry {
  int position = -1;  // index in Setting::ProtectRule when the list was read
  std::string name;   // the rule's Name then
  std::string title;
  std::string description;
  std::string summary;
  std::string icon_path;  // EditInfo::Description::IconPath, relative to Template/
};

// EditInfo::Description::Info with every "\r\n" replaced by " ".
std::string FormatRuleDescription(std::string_view info);

// "保護対象: " + first protected path or "*", then for a file rule " (" + the protected
// file patterns joined by " " + ")", or " (*.*)" when there are none.
std::string FormatProtectSummary(const std::vector<std::string>& protect_paths,
                                 const std::vector<std::string>& protect_files, bool file_rule);

// The list entry of one rule at `position`.
RuleListEntry ReadRuleListEntry(const CProtectRule& rule, int position);

// The rules of `rules` whose RuleType (default "LeakGuard") equals `rule_type` and, when
// `category` is not empty, whose Category equals it, in list order.
std::vector<RuleListEntry> ReadRuleList(const CWorkspaceListAccess& rules,
                                        std::string_view rule_type, std::string_view category);

// Position of the listed rule in `rules` when the rule there still has the remembered
// name; otherwise -1 (the list changed under the page).
int FindListedRule(const CWorkspaceListAccess& rules, const RuleListEntry& entry);

struct CategoryChoice {
  std::string title;
  std::string name;  // empty for "全てのカテゴリー"
};

// "全てのカテゴリー" first, then every catalogue category (in catalogue order) that at least
// one rule of `rule_type` names in its Category.
std::vector<CategoryChoice> BuildCategoryChoices(const CProtectRuleTemplateManager& templates,
                                                 const CWorkspaceListAccess& rules,
                                                 std::string_view rule_type);

}  // namespace tolvan::pages

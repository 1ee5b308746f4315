// What the four pages of the rule edit dialog show and write, computed without a window:
// the read-only fields of the basic and exclusion pages, and the check boxes of the
// exclusion and security pages read from and written back to the rule.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/protect_rule.h"
#include "editor/templates/template_manager.h"

namespace tolvan::pages {

// Items joined with " " and trimmed of white space at both ends.
std::string JoinTrimmed(const std::vector<std::string>& items);
// One "[n] item\r\n" line per item, n counted from 1.
std::string NumberedLines(const std::vector<std::string>& items);

struct BasicPageTexts {
  std::string rule_name;
  std::string category;
  std::string description;
  std::string target;
  std::string extensions;
  std::string paths;
};
BasicPageTexts ReadBasicPage(const CProtectRule& rule, const CProtectRuleTemplateManager& templates);

struct ExclusionPageState {
  bool accept_exclusion_program = true;
  bool accept_service = true;
  bool accept_explorer = true;
  std::string extensions;  // "- 無し -" when there are none
  std::string paths;
};
ExclusionPageState ReadExclusionPage(const CProtectRule& rule);
// Writes the three check boxes back.
void WriteExclusionPage(const CProtectRule& rule, const ExclusionPageState& state);

struct SecurityPageState {
  bool deny_unlisted = false;  // shown checked when RuntimeRuleUpdate is 0
  bool unload_protect = false;
};
SecurityPageState ReadSecurityPage(const CProtectRule& rule);
// Checked: RuntimeRuleUpdate 0 and AcceptIfNoUI 1; unchecked: 1 and 0. UnloadProtect as shown.
void WriteSecurityPage(const CProtectRule& rule, const SecurityPageState& state);

// The part of a program path after its last separator ('/' or '\').
std::string ProgramFileName(std::string_view path);

}  // namespace tolvan::pages

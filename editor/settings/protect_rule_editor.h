// CProtectRuleEditor: the short-lived rule-level view over the editor's setting document
// that every editing page builds when it needs one: the rule list, the global program and
// path lists, the finds by name and by template, the list filtered by rule type and
// category, and one edit transaction of the setting manager. A view destroyed with its
// transaction still open rolls it back, so an abandoned edit leaves no trace.
#pragma once

#include <string_view>
#include <vector>

#include "common/protect_rule.h"
#include "common/workspace_list_access.h"
#include "common/workspace_string_list.h"
#include "editor/settings/setting_manager.h"

namespace tolvan {

class CProtectRuleEditor {
 public:
  explicit CProtectRuleEditor(CSettingManager& manager);
  CProtectRuleEditor(const CProtectRuleEditor&) = delete;
  CProtectRuleEditor& operator=(const CProtectRuleEditor&) = delete;
  ~CProtectRuleEditor();

  // Begins a transaction and remembers its number (returned).
  int BeginEdit();
  // Commits / rolls back the remembered transaction; nothing when none is open.
  void EndEdit();
  void CancelEdit();

  // Appends a new, empty rule and returns it.
  CProtectRule AddRule();
  // Index of the first rule whose Name (exact bytes) equals `name`, or -1.
  int FindRuleByName(std::string_view name) const;
  // Index of the first rule whose EditInfo::Description::TemplateName equals `name`, or -1.
  int FindRuleByTemplate(std::string_view template_name) const;
  // Replaces `rules` by the rules whose EditInfo::RuleType (default "LeakGuard") equals
  // `rule_type` and whose EditInfo::Category equals `category`; an empty argument matches
  // every rule. Returns the count.
  int GetFilteredRuleList(std::vector<CProtectRule>& rules, std::string_view rule_type,
                          std::string_view category) const;

  const CWorkspaceAccess& GetSetting() const { return setting_; }
  const CWorkspaceListAccess& GetRuleList() const { return rule_list_; }
  const CWorkspaceStringList& GetBlockProgramList() const { return block_program_list_; }
  const CWorkspaceStringList& GetExclusionProgramList() const { return exclusion_program_list_; }
  const CWorkspaceStringList& GetExclusionPathList() const { return exclusion_path_list_; }

 private:
  CSettingManager& manager_;
  CWorkspaceAccess setting_;
  CWorkspaceListAccess rule_list_;
  CWorkspaceStringList block_program_list_;
  CWorkspaceStringList exclusion_program_list_;
  CWorkspaceStringList exclusion_path_list_;
  int transaction_ = 0;
};

}  // namespace tolvan

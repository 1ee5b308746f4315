/*
 * Implements the rule editor view. The constructor binds accessors to fixed nodes under the
 * manager's Setting node. BeginEdit, EndEdit and CancelEdit forward to the manager's snapshot
 * stack and remember one open number. The finds and the filter only read the rule list. A
 * remembered number of 0 means no transaction is open, so EndEdit or CancelEdit with nothing begun
 * does nothing. The destructor's CancelEdit therefore undoes only an edit left open.
 */
#include "editor/settings/protect_rule_editor.h"

#include <mutex>

#include "common/rule_manager_base.h"
#include "common/setting_layout.h"

namespace tolvan {

CProtectRuleEditor::CProtectRuleEditor(CSettingManager& manager)
    : manager_(manager),
      setting_(manager.GetSetting()),
      rule_list_(setting_, layout::kProtectRuleList),
      block_program_list_(setting_, layout::kBlockProgramList),
      exclusion_program_list_(setting_, layout::kExclusionProgramList),
      exclusion_path_list_(setting_, layout::kSettingExclusionPathList) {}

CProtectRuleEditor::~CProtectRuleEditor() { CancelEdit(); }

int CProtectRuleEditor::BeginEdit() {
  // The manager answers with the new stack depth, which is at least 1, so 0 stays free to mean
  // "nothing open".
  transaction_ = manager_.BeginTransaction();
  return transaction_;
}

void CProtectRuleEditor::EndEdit() {
  if (transaction_ == 0) return;
  manager_.CommitTransaction(transaction_);
  transaction_ = 0;
}

void CProtectRuleEditor::CancelEdit() {
  if (transaction_ == 0) return;
  manager_.RollbackTransaction(transaction_);
  transaction_ = 0;
}

CProtectRule CProtectRuleEditor::AddRule() { return CProtectRule(rule_list_.AddItem()); }

int CProtectRuleEditor::FindRuleByName(std::string_view name) const {
  return FindRuleByText(rule_list_, layout::kName, name);
}

int CProtectRuleEditor::FindRuleByTemplate(std::string_view template_name) const {
  return FindRuleByText(rule_list_, layout::kTemplateName, template_name);
}

int CProtectRuleEditor::GetFilteredRuleList(std::vector<CProtectRule>& rules,
                                            std::string_view rule_type,
                                            std::string_view category) const {
  rules.clear();
  // The workspace's recursive lock is held from listing the child names to reading the last child,
  // so no other thread holding that lock can change the list in between.
  std::lock_guard<std::recursive_mutex> hold(rule_list_.GetWorkspace()->Mutex());
  std::vector<std::string> items;
  rule_list_.GetChildNames(items);
  for (const std::string& item : items) {
    CProtectRule rule(rule_list_.GetChild(item));
    // An empty argument skips its test. A rule without a RuleType key still passes a "LeakGuard"
    // filter, as the test's rule "Word" shows.
    if (!rule_type.empty() && GetRuleText(rule, layout::kRuleType) != rule_type) continue;
    if (!category.empty() && GetRuleText(rule, layout::kCategory) != category) continue;
    rules.push_back(rule);
  }
  return static_cast<int>(rules.size());
}

}  // namespace tolvan

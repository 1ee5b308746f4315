/*
 * Implements the rule accessor and the key-driven readers and writers. Each key names a half of
 * the rule, GetRuleHalf turns it into an accessor on the item, EditInfo:: or ProtectInfo::, and
 * the key's path is then read or written below that node. The overloads without a default pass the
 * key's own default. The rule-type tests compare the text read against the layout's fixed values.
 */
#include "common/protect_rule.h"

namespace tolvan {

CProtectRule::~CProtectRule() = default;

CWorkspaceAccess CProtectRule::GetEditInfo() const { return GetChild(layout::kEditInfoNode); }

CWorkspaceAccess CProtectRule::GetProtectInfo() const {
  return GetChild(layout::kProtectInfoNode);
}

CWorkspaceAccess GetRuleHalf(const CProtectRule& rule, layout::RuleHalf half) {
  switch (half) {
    case layout::RuleHalf::kEditInfo: return rule.GetEditInfo();
    case layout::RuleHalf::kProtectInfo: return rule.GetProtectInfo();
    case layout::RuleHalf::kItem: break;
  }
  // kItem, and any value the switch does not name, uses the rule item itself as the base node.
  return rule;
}

std::string GetRuleText(const CProtectRule& rule, const layout::RuleTextKey& key) {
  return GetRuleText(rule, key, key.default_value);
}

std::string GetRuleText(const CProtectRule& rule, const layout::RuleTextKey& key,
                        std::string_view default_value) {
  return GetRuleHalf(rule, key.half).GetString(key.path, default_value);
}

int32_t GetRuleInt(const CProtectRule& rule, const layout::RuleIntKey& key) {
  return GetRuleInt(rule, key, key.default_value);
}

int32_t GetRuleInt(const CProtectRule& rule, const layout::RuleIntKey& key,
                   int32_t default_value) {
  return GetRuleHalf(rule, key.half).GetInt(key.path, default_value);
}

// The rule is const yet written: the accessor refers to a node in the workspace, so the write
// lands in the shared document.
void SetRuleText(const CProtectRule& rule, const layout::RuleTextKey& key,
                 std::string_view value) {
  GetRuleHalf(rule, key.half).SetString(key.path, value);
}

void SetRuleInt(const CProtectRule& rule, const layout::RuleIntKey& key, int32_t value) {
  GetRuleHalf(rule, key.half).SetInt(key.path, value);
}

CWorkspaceStringList GetRuleList(const CProtectRule& rule, const layout::RuleListKey& key) {
  return CWorkspaceStringList(GetRuleHalf(rule, key.half), key.name);
}

std::vector<std::string> GetRuleListItems(const CProtectRule& rule,
                                          const layout::RuleListKey& key) {
  std::vector<std::string> items;
  GetRuleList(rule, key).GetAll(items);
  return items;
}

bool IsRegistryRule(const CProtectRule& rule) {
  // A missing EventType reads its default, "FileAccess", so an unset rule counts as a file rule.
  return GetRuleText(rule, layout::kEventType) == layout::kEventTypeRegistryAccess;
}

ExistenceCheck GetExistenceCheck(const CProtectRule& rule) {
  std::string check = GetRuleText(rule, layout::kExistenceCheck);
  if (check == layout::kExistenceAcceptIfExist) return ExistenceCheck::kAcceptIfExist;
  if (check == layout::kExistenceAcceptIfNotExist) return ExistenceCheck::kAcceptIfNotExist;
  return ExistenceCheck::kNoCheck;
}

}  // namespace tolvan

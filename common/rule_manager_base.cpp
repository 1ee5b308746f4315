/*
 * Implements the base manager: the constructor creates one document and binds the Setting node,
 * the rule list and the two program lists to it, and the read methods go through those accessors.
 * Free helpers find a rule by a text key under the document lock, read and write the global unload
 * option, write LastUpdate as formatted local time, and exchange two managers' document roots
 * under both locks.
 */
#include "common/rule_manager_base.h"

#include <mutex>
#include <vector>

#include "common/setting_layout.h"

namespace tolvan {

// Each accessor is built from the one before it, which relies on the header declaring document_,
// setting_ and the lists in this order.
CRuleManagerBase::CRuleManagerBase()
    : document_(kDefaultWorkspaceType),
      setting_(document_.GetAccess(layout::kSettingNode)),
      rule_list_(setting_, layout::kProtectRuleList),
      block_program_list_(setting_, layout::kBlockProgramList),
      exclusion_program_list_(setting_, layout::kExclusionProgramList) {}

CRuleManagerBase::~CRuleManagerBase() = default;

int CRuleManagerBase::GetRuleCount() const { return rule_list_.GetChildCount(); }

void CRuleManagerBase::GetRule(int index, CProtectRule& rule) const {
  rule = rule_list_.GetItem(index);
}

int CRuleManagerBase::FindRule(std::string_view name) const {
  return FindRuleByText(rule_list_, layout::kName, name);
}

int FindRuleByText(const CWorkspaceListAccess& rules, const layout::RuleTextKey& key,
                   std::string_view value) {
  // One pass under the document lock, so rules removed meanwhile cannot shift the scan.
  std::lock_guard<std::recursive_mutex> hold(rules.GetWorkspace()->Mutex());
  std::vector<std::string> items;
  int count = rules.GetChildNames(items);
  for (int i = 0; i < count; ++i) {
    CProtectRule rule(rules.GetChild(items[i]));
    // GetRuleText applies the key's default, so a rule lacking the key matches a value equal to
    // that default, as the empty-name test shows.
    if (GetRuleText(rule, key) == value) return i;
  }
  return -1;
}

CWorkspaceStringList CRuleManagerBase::GetBlockProgramList() const { return block_program_list_; }

CWorkspaceStringList CRuleManagerBase::GetExclusionProgramList() const {
  return exclusion_program_list_;
}

int32_t GetGlobalUnloadProtect(const CWorkspaceAccess& setting) {
  return setting.GetChild(layout::kGlobalOptionNode)
      .GetInt(layout::kGlobalUnloadProtect.name, layout::kGlobalUnloadProtect.default_value);
}

void SetGlobalUnloadProtect(const CWorkspaceAccess& setting, int32_t value) {
  setting.GetChild(layout::kGlobalOptionNode).SetInt(layout::kGlobalUnloadProtect.name, value);
}

std::string FormatLastUpdate(std::time_t when) {
  std::tm local{};
  // A time localtime_r cannot convert gives an empty string.
  if (localtime_r(&when, &local) == nullptr) return {};
  char text[32];
  // strftime returns 0 when the text does not fit in 32 bytes, which also yields an empty string.
  size_t length = std::strftime(text, sizeof(text), layout::kLastUpdateFormat, &local);
  return std::string(text, length);
}

void StampLastUpdate(const CWorkspaceAccess& setting, std::time_t when) {
  setting.SetString(layout::kLastUpdateKey, FormatLastUpdate(when));
}

void SwapRuleDocuments(CRuleManagerBase& live, CRuleManagerBase& fresh) {
  CWorkspace& a = live.GetDocument();
  CWorkspace& b = fresh.GetDocument();
  // std::scoped_lock takes both mutexes with deadlock avoidance; only the roots move, so each
  // manager keeps its own CWorkspace object and mutex.
  std::scoped_lock both(a.Mutex(), b.Mutex());
  std::swap(a.Root(), b.Root());
}

}  // namespace tolvan

// CProtectRule: the accessor through which every program reads and writes one protection
// rule, an item of Setting::ProtectRule:: (or a private copy such as a scanner's RuleCopy).
// The rule's two halves are reached through two small interfaces: the editing information
// (EditInfo::, read by the editor and the tray) and the protection information
// (ProtectInfo::, read by the service's judges).
//
// The free readers below take a key of setting_layout.h and apply its default to a missing
// key (or the caller's default, where a caller needs another). Like every accessor read,
// they create the missing nodes of the path; keys are never created by a read. A value that
// is not a number reads as 0 where an integer is expected.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/setting_layout.h"
#include "common/workspace_access.h"
#include "common/workspace_string_list.h"

namespace tolvan {

class CProtectRuleEditInfo {
 public:
  virtual ~CProtectRuleEditInfo() = default;
  // An accessor on the rule's EditInfo:: node.
  virtual CWorkspaceAccess GetEditInfo() const = 0;
};

class CProtectRuleProtectInfo {
 public:
  virtual ~CProtectRuleProtectInfo() = default;
  // An accessor on the rule's ProtectInfo:: node.
  virtual CWorkspaceAccess GetProtectInfo() const = 0;
};

class CProtectRule : public CWorkspaceAccess,
                     public CProtectRuleEditInfo,
                     public CProtectRuleProtectInfo {
 public:
  CProtectRule() = default;
  // On the node of `node` (its path and workspace).
  explicit CProtectRule(const CWorkspaceAccess& node) : CWorkspaceAccess(node) {}
  CProtectRule(const CProtectRule&) = default;
  CProtectRule& operator=(const CProtectRule&) = default;
  CProtectRule& operator=(const CWorkspaceAccess& node) {
    CWorkspaceAccess::operator=(node);
    return *this;
  }
  ~CProtectRule() override;

  CWorkspaceAccess GetEditInfo() const override;
  CWorkspaceAccess GetProtectInfo() const override;
};

// The node a key of `half` lives below: the rule's item itself, EditInfo:: or ProtectInfo::.
CWorkspaceAccess GetRuleHalf(const CProtectRule& rule, layout::RuleHalf half);

std::string GetRuleText(const CProtectRule& rule, const layout::RuleTextKey& key);
std::string GetRuleText(const CProtectRule& rule, const layout::RuleTextKey& key,
                        std::string_view default_value);
int32_t GetRuleInt(const CProtectRule& rule, const layout::RuleIntKey& key);
int32_t GetRuleInt(const CProtectRule& rule, const layout::RuleIntKey& key,
                   int32_t default_value);
void SetRuleText(const CProtectRule& rule, const layout::RuleTextKey& key,
                 std::string_view value);
void SetRuleInt(const CProtectRule& rule, const layout::RuleIntKey& key, int32_t value);

// The string list of a rule (ProtectPathList, AcceptProgramList, …).
CWorkspaceStringList GetRuleList(const CProtectRule& rule, const layout::RuleListKey& key);
// Its elements in order (empty when the list is absent).
std::vector<std::string> GetRuleListItems(const CProtectRule& rule,
                                          const layout::RuleListKey& key);

// True only for EventType exactly "RegistryAccess"; any other text is a file rule.
bool IsRegistryRule(const CProtectRule& rule);

enum class ExistenceCheck { kNoCheck, kAcceptIfExist, kAcceptIfNotExist };
// ProtectOption::ExistenceCheck compared exactly; any other text is kNoCheck.
ExistenceCheck GetExistenceCheck(const CProtectRule& rule);

}  // namespace tolvan

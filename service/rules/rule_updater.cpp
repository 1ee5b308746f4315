/*
 * Applies permanent policy additions to one rule holder. A program joins one rule's accepted
 * programs, or the holder's block list or exclusion list. A rule named by name is found with
 * FindRule and then takes the same checks as a rule given by position: the index must be in range
 * and the name must match. The position-only entry point refuses every call unless a subclass
 * overrides it.
 */
#include "service/rules/rule_updater.h"

#include "common/protect_rule.h"
#include "common/rule_manager_base.h"

namespace tolvan {

namespace {
constexpr int kUnique = 1;
constexpr int kIgnoreCase = 1;
}  // namespace

CRuleUpdater::~CRuleUpdater() = default;

int CRuleUpdater::AddAcceptProgramAt(int, std::string_view, std::string_view) { return -1; }

int CRuleUpdater::AddAcceptProgramCore(CRuleManagerBase& manager, std::string_view rule_name,
                                       std::string_view program) {
  if (rule_name.empty()) return -1;
  return AddAcceptProgramAtCore(manager, manager.FindRule(rule_name), rule_name, program);
}

int CRuleUpdater::AddAcceptProgramAtCore(CRuleManagerBase& manager, int rule_index,
                                         std::string_view rule_name, std::string_view program) {
  if (rule_name.empty() || rule_index < 0 || rule_index >= manager.GetRuleCount()) return -1;
  CProtectRule rule;
  manager.GetRule(rule_index, rule);
  // The position may hold a different rule. With rules Docs, Docs, "", Mail, index 3 with name
  // "Docs" finds "Mail" and returns -1.
  if (GetRuleText(rule, layout::kName) != rule_name) return -1;
  // Add's result is not checked, so a program already listed, in any case, still gives 0.
  GetRuleList(rule, layout::kAcceptProgramList).Add(program, kUnique, kIgnoreCase);
  return 0;
}

int CRuleUpdater::AddBlockProgramCore(CRuleManagerBase& manager, std::string_view program) {
  manager.GetBlockProgramList().Add(program, kUnique, kIgnoreCase);
  return 0;
}

int CRuleUpdater::AddExclusionProgramCore(CRuleManagerBase& manager, std::string_view program) {
  manager.GetExclusionProgramList().Add(program, kUnique, kIgnoreCase);
  return 0;
}

}  // namespace tolvan

#include "service/rules/rule_updater.h"

#include "common/protect_rule.h"
#include "common/rule_manager_base.h"

namespace tolvan {

namespace {
constexpr int kUnique = 1;
constexpr int kIgnoreCase = 1;
}  // namespace

CRuleUpdater::~CRuleUpdater() = default;

int CRuleUpdater::AddAcceptProgramCore(CRuleManagerBase& manager, std::string_view rule_name,
                                       std::string_view program) {
  int index = manager.FindRule(rule_name);
  if (index < 0) return -1;
  CProtectRule rule;
  manager.GetRule(index, rule);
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

// The judge sequence every request goes through, in a fixed order; the first step that
// decides ends it:
//   1. the rule does not concern this access (AppliesTo)        -> continue
//   2. the program opens its own image (IsSelfAccess)            -> continue
//   3. the program is on the black list                          -> block, cacheable
//   4. the program is excluded (own programs, exclusion list,
//      services, file managers - as the rule allows)             -> continue, cacheable
//   5. the program is one of the rule's accepted programs        -> continue, cacheable
//   6. the rule's options pass the object (AcceptByOption)       -> continue
//   7. a temporary answer for this process and rule              -> its verdict
//   8. ask the user when the rule lets it, else block.
// File and registry judges supply the hooks of steps 1, 2 and 6.
//
// REQUIRES: every call runs under the access check manager's lock.
#pragma once

#include <cstdint>
#include <string_view>

#include "service/scanner/access_check_request.h"
#include "service/scanner/access_checker.h"
#include "service/scanner/judge_codes.h"
#include "service/scanner/judge_rules.h"
#include "service/scanner/temporary_rule_manager.h"

namespace tolvan {

// The group of the first protection rule; rule i owns group kFirstRuleGroup + i.
inline constexpr uint32_t kFirstRuleGroup = 1000;

class CScannerAccessJudge {
 public:
  explicit CScannerAccessJudge(const JudgeEnvironment* environment)
      : environment_(environment) {}
  virtual ~CScannerAccessJudge() = default;

  // Stores the rules and the temporary answers the judge consults (not owned).
  virtual void Init(const JudgeRuleSet* rules, CScannerTemporaryRuleManager* temporary);

  // Judges one request against the rule its group names; -1 when there is none.
  virtual int32_t Check(CScannerAccessCheckRequest& request, CScannerAccessChecker& checker);

  // The sequence above for one rule.
  virtual int32_t Judge(const JudgeRule& rule, CScannerProcessInfo& process,
                        std::string_view target_path, uint32_t access_flags,
                        CScannerAccessCheckRequest& request, CScannerAccessChecker& checker);

  virtual bool AppliesTo(const JudgeRule& rule, CScannerProcessInfo& process,
                         std::string_view target_path, uint32_t access_flags,
                         CScannerAccessCheckRequest& request, CScannerAccessChecker& checker);

  virtual bool IsSelfAccess(const CScannerProcessInfo& process, std::string_view target_path,
                            const CScannerAccessCheckRequest& request);

  virtual bool AcceptByOption(const JudgeRule& rule, std::string_view target_path,
                              const CScannerAccessCheckRequest& request);

  bool IsBlockedProgram(const CScannerProcessInfo& process) const;
  bool IsExcludedProgram(const JudgeRule& rule, const CScannerProcessInfo& process) const;

 protected:
  const JudgeEnvironment* environment_;
  const JudgeRuleSet* rules_ = nullptr;
  CScannerTemporaryRuleManager* temporary_ = nullptr;
};

}  // namespace tolvan

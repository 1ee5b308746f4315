// The per-thread state of judging: the rule the thread judged last (kept while the user
// is asked about it, even if the rules are reloaded meanwhile), and the last judge code,
// which the thread's log records carry.
#pragma once

#include <cstdint>
#include <memory>

#include "service/scanner/judge_codes.h"
#include "service/scanner/judge_rules.h"

namespace tolvan {

class CScannerAccessCheckManager;

class CScannerAccessChecker {
 public:
  explicit CScannerAccessChecker(CScannerAccessCheckManager* manager) : manager_(manager) {}

  // Forgets the rule and the code; the start of every judgement.
  void Clear() {
    rule_.reset();
    last_code_ = JudgeError;
  }

  void SetRule(std::shared_ptr<const JudgeRule> rule) { rule_ = std::move(rule); }
  void set_last_code(int32_t code) { last_code_ = code; }

  bool has_rule() const { return rule_ != nullptr; }
  // The rule judged last; null when the request named no rule.
  const JudgeRule* rule() const { return rule_.get(); }
  const std::shared_ptr<const JudgeRule>& shared_rule() const { return rule_; }
  int32_t last_code() const { return last_code_; }
  CScannerAccessCheckManager* manager() const { return manager_; }

 private:
  CScannerAccessCheckManager* manager_;
  std::shared_ptr<const JudgeRule> rule_;
  int32_t last_code_ = JudgeError;
};

}  // namespace tolvan

// The access check manager: the one place where requests are judged and where the rules
// they are judged against change. One lock serialises both, so a judgement never sees a
// half-applied answer or a half-loaded rule set. Facts that need the system (process
// facts, the path) are gathered by the caller before the lock is taken; the file and
// registry queries of the judges run under it.
//
// It dispatches file requests to the file judge and registry requests to the registry
// judge, hands each scanner thread its checker, and takes the answers the user gives:
// temporary ones (CScannerTemporaryRuleUpdater) and permanent ones, which extend the
// rules being judged at once.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/file_facts.h"
#include "platform/registry.h"
#include "service/scanner/access_check_request.h"
#include "service/scanner/access_checker.h"
#include "service/scanner/access_file_judge.h"
#include "service/scanner/access_registry_judge.h"
#include "service/scanner/judge_rules.h"
#include "service/scanner/temporary_rule_manager.h"

namespace tolvan {

class CScannerAccessCheckManager : public CScannerTemporaryRuleUpdater {
 public:
  // `files` and `registry` must outlive the manager. `watch` (optional, not owned) replaces
  // the system's process watch of the temporary answers.
  CScannerAccessCheckManager(JudgeEnvironment environment, platform::FileFactSource* files,
                             platform::RegistryReader* registry,
                             TemporaryRuleProcessWatch* watch = nullptr);

  CScannerAccessCheckManager(const CScannerAccessCheckManager&) = delete;
  CScannerAccessCheckManager& operator=(const CScannerAccessCheckManager&) = delete;

  // Replaces the rules being judged (at every scanner start). Temporary answers stay.
  void SetRules(JudgeRuleSet rules);

  // Judges one loaded request: the file judge for event type 1, the registry judge for
  // 2, -1 for any other. Takes the lock for the whole call.
  int32_t Check(CScannerAccessCheckRequest& request, CScannerAccessChecker& checker);

  // A checker for one scanner thread.
  std::unique_ptr<CScannerAccessChecker> CreateChecker();

  // Remembers a temporary answer for the process and its image.
  int AddTemporaryRule(const platform::ProcessIdentity& process, std::string_view image_path,
                       std::string_view target_path, std::string_view rule_name,
                       int32_t kind) override;

  // Extends the rules being judged by a permanent answer that the rule file has taken:
  // the program joins a rule's accepted programs (-1 when no rule has that name), the
  // black list or the exclusion list. Adding a program that is there in another letter
  // case changes nothing.
  int AcceptProgramInRules(std::string_view rule_name, std::string_view program);
  int BlockProgramInRules(std::string_view program);
  int ExcludeProgramInRules(std::string_view program);

  // REQUIRES: the caller holds lock() (for code that must act on several steps at once).
  std::mutex& lock() { return mutex_; }
  CScannerTemporaryRuleManager& temporary_rules() { return temporary_; }

 private:
  std::mutex mutex_;
  JudgeEnvironment environment_;
  JudgeRuleSet rules_;                    // GUARDED_BY(mutex_)
  std::unique_ptr<TemporaryRuleProcessWatch> own_watch_;
  CScannerTemporaryRuleManager temporary_;  // GUARDED_BY(mutex_)
  CScannerAccessFileJudge file_judge_;
  CScannerAccessRegistryJudge registry_judge_;
};

}  // namespace tolvan

// The access check manager: the one place where requests are judged and where the rules
// they are judged against change. One lock serialises both, so a judgement never sees a
// half-applied answer or a half-loaded rule set. Facts that need the system (process
// facts, the path) are gathered by the caller before the lock is taken; the file and
// registry queries of the judges run under it.
//
// It holds the scanner's working copy of the rules (CScannerRuntimeRuleManager) and their
// compiled form, dispatches file requests to the file judge and registry requests to the
// registry judge, hands each scanner thread its checker, and takes the user's answers:
// temporary ones (CScannerTemporaryRuleUpdater), and permanent ones (CRuleUpdater), which
// go to the rule file first and, once saved there, into the working copy and the compiled
// rules, so they count from the next request on.
//
// Lock order: this manager's lock, then the rule file manager's.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/file_facts.h"
#include "platform/registry.h"
#include "service/rules/rule_updater.h"
#include "service/scanner/access_check_request.h"
#include "service/scanner/access_checker.h"
#include "service/scanner/access_file_judge.h"
#include "service/scanner/access_registry_judge.h"
#include "service/scanner/judge_rules.h"
#include "service/scanner/runtime_rule_manager.h"
#include "service/scanner/scanner_start_setting.h"
#include "service/scanner/temporary_rule_manager.h"

namespace tolvan {

// A setting read and compiled, not yet judged by: a restart puts it in place only once the
// filter has taken the table built from it, so a setting the filter refuses never judges.
struct PreparedRules {
  std::unique_ptr<CScannerRuntimeRuleManager> runtime;
  JudgeRuleSet rules;
  ScannerStartSetting start;
};

class CScannerAccessCheckManager : public CRuleUpdater, public CScannerTemporaryRuleUpdater {
 public:
  // `files` and `registry` must outlive the manager. `watch` (optional, not owned) replaces
  // the system's process watch of the temporary answers.
  CScannerAccessCheckManager(JudgeEnvironment environment, platform::FileFactSource* files,
                             platform::RegistryReader* registry,
                             TemporaryRuleProcessWatch* watch = nullptr);
  ~CScannerAccessCheckManager() override;

  CScannerAccessCheckManager(const CScannerAccessCheckManager&) = delete;
  CScannerAccessCheckManager& operator=(const CScannerAccessCheckManager&) = delete;

  // At every scanner start: reloads the rule file, takes the working copy and compiles it
  // for the judges. 0, or -1 with *message set to the start-up failure text (then the
  // rules judged so far stay). Temporary answers stay either way. `updater` (not owned;
  // may be null) receives the permanent answers. `start` (may be null) receives what the
  // filter records are built from, read from the same working copy, so that the filter
  // and the judges always go by one version of the rules; the rule file's own document
  // is only copied, never read key by key (a read may add missing nodes).
  int LoadRules(CRuleReaderWriter& source, CRuleUpdater* updater, std::string* message,
                ScannerStartSetting* start = nullptr);
  // LoadRules in two steps. PrepareRules reloads the rule file and reads and compiles a
  // copy of it, changing nothing here: 0, or -1 with *message set as for LoadRules.
  // AdoptRules then makes that copy the working copy and the compiled rules.
  int PrepareRules(CRuleReaderWriter& source, std::string* message, PreparedRules* out);
  void AdoptRules(PreparedRules prepared, CRuleUpdater* updater);

  // Judges one loaded request: the file judge for event type 1, the registry judge for
  // 2, -1 for any other. Takes the lock for the whole call.
  int32_t Check(CScannerAccessCheckRequest& request, CScannerAccessChecker& checker);

  // A checker for one scanner thread.
  std::unique_ptr<CScannerAccessChecker> CreateChecker();

  // Permanent answers: the rule file's updater first; when it saved the change, the same
  // change to the working copy and the compiled rules. 0, or -1 (nothing changed here).
  int AddAcceptProgram(std::string_view rule_name, std::string_view program) override;
  int AddAcceptProgramAt(int rule_index, std::string_view rule_name,
                         std::string_view program) override;
  int AddBlockProgram(std::string_view program) override;
  int AddExclusionProgram(std::string_view program) override;

  // Remembers a temporary answer for the process and its image.
  int AddTemporaryRule(const platform::ProcessIdentity& process, std::string_view image_path,
                       std::string_view target_path, std::string_view rule_name,
                       int32_t kind) override;

  // Replaces the compiled rules directly (benchmarks, tools); the working copy is left
  // as it is.
  void SetCompiledRules(JudgeRuleSet rules);

  CScannerTemporaryRuleManager& temporary_rules() { return temporary_; }

 private:
  // REQUIRES: mutex_ held.
  int AddAcceptProgramLocked(int rule_index, std::string_view rule_name, std::string_view program);

  std::mutex mutex_;
  JudgeEnvironment environment_;
  CScannerRuntimeRuleManager runtime_;  // GUARDED_BY(mutex_)
  JudgeRuleSet rules_;                  // GUARDED_BY(mutex_); compiled from runtime_
  CRuleUpdater* rule_file_ = nullptr;   // GUARDED_BY(mutex_)
  std::unique_ptr<TemporaryRuleProcessWatch> own_watch_;
  CScannerTemporaryRuleManager temporary_;  // GUARDED_BY(mutex_)
  CScannerAccessFileJudge file_judge_;
  CScannerAccessRegistryJudge registry_judge_;
};

}  // namespace tolvan

/*
 * Holds the scanner's rules in two forms: the working copy runtime_ and the compiled rules_ the
 * judges read. One mutex guards judging, rule reloads and user answers alike. A reload runs in two
 * steps: PrepareRules builds a private copy without the lock, and AdoptRules swaps it in under the
 * lock. A permanent answer is first sent to the rule file's updater. Only when that succeeds is it
 * applied to runtime_ and then to rules_, in that order.
 */
#include "service/scanner/access_check_manager.h"

namespace tolvan {

// Members are initialised in declaration order. own_watch_ is built before temporary_, so
// temporary_ may use own_watch_.get(), and environment_ exists before the judges receive its
// address. A system watch is created only when the caller passes none.
CScannerAccessCheckManager::CScannerAccessCheckManager(JudgeEnvironment environment,
                                                       platform::FileFactSource* files,
                                                       platform::RegistryReader* registry,
                                                       TemporaryRuleProcessWatch* watch)
    : environment_(std::move(environment)),
      own_watch_(watch != nullptr ? nullptr : MakeSystemProcessWatch()),
      temporary_(watch != nullptr ? watch : own_watch_.get()),
      file_judge_(&environment_, files),
      registry_judge_(&environment_, registry, files) {
  // The judges keep pointers to rules_ and temporary_, so AdoptRules and the answers change what
  // they read without re-initialising them.
  file_judge_.Init(&rules_, &temporary_);
  registry_judge_.Init(&rules_, &temporary_);
}

CScannerAccessCheckManager::~CScannerAccessCheckManager() = default;

// On failure *start and all state here stay untouched. On success *start is filled before the
// rules are adopted.
int CScannerAccessCheckManager::LoadRules(CRuleReaderWriter& source, CRuleUpdater* updater,
                                          std::string* message, ScannerStartSetting* start) {
  PreparedRules prepared;
  if (PrepareRules(source, message, &prepared) != 0) return -1;
  if (start != nullptr) *start = prepared.start;
  AdoptRules(std::move(prepared), updater);
  return 0;
}

int CScannerAccessCheckManager::PrepareRules(CRuleReaderWriter& source, std::string* message,
                                             PreparedRules* out) {
  // A private copy: nothing judged by changes until AdoptRules.
  auto fresh = std::make_unique<CScannerRuntimeRuleManager>();
  // A failed load returns before *out is touched, so the caller's PreparedRules stays as it was.
  if (fresh->Load(source, message) != 0) return -1;
  out->rules = CompileJudgeRules(*fresh);
  out->start = ReadScannerStartSetting(*fresh);
  out->runtime = std::move(fresh);
  return 0;
}

// rules_ and rule_file_ are always replaced. runtime_ changes only when the prepared set carries a
// working copy.
void CScannerAccessCheckManager::AdoptRules(PreparedRules prepared, CRuleUpdater* updater) {
  std::lock_guard<std::mutex> hold(mutex_);
  rule_file_ = updater;
  if (prepared.runtime) SwapRuleDocuments(runtime_, *prepared.runtime);
  rules_ = std::move(prepared.rules);
}

// Leaves runtime_ and rule_file_ as they are, so the compiled indices may not match the working
// copy. AddAcceptProgramLocked therefore checks the name before it changes a compiled rule.
void CScannerAccessCheckManager::SetCompiledRules(JudgeRuleSet rules) {
  std::lock_guard<std::mutex> hold(mutex_);
  rules_ = std::move(rules);
}

// The lock is held through the whole judgement, including the judges' file and registry queries,
// so no answer or reload lands in the middle of it.
int32_t CScannerAccessCheckManager::Check(CScannerAccessCheckRequest& request,
                                          CScannerAccessChecker& checker) {
  std::lock_guard<std::mutex> hold(mutex_);
  switch (request.message().event_type) {
    case EventFile: return file_judge_.Check(request, checker);
    case EventRegistry: return registry_judge_.Check(request, checker);
    default:
      checker.Clear();
      return JudgeError;
  }
}

std::unique_ptr<CScannerAccessChecker> CScannerAccessCheckManager::CreateChecker() {
  std::lock_guard<std::mutex> hold(mutex_);
  return std::make_unique<CScannerAccessChecker>(this);
}

// The index comes from the working copy, not the rule file, and the rule file then confirms it by
// name. An empty name passes -1 along, which AddAcceptProgramAtCore refuses.
int CScannerAccessCheckManager::AddAcceptProgram(std::string_view rule_name,
                                                 std::string_view program) {
  std::lock_guard<std::mutex> hold(mutex_);
  return AddAcceptProgramLocked(rule_name.empty() ? -1 : runtime_.FindRule(rule_name), rule_name,
                                program);
}

int CScannerAccessCheckManager::AddAcceptProgramAt(int rule_index, std::string_view rule_name,
                                                   std::string_view program) {
  std::lock_guard<std::mutex> hold(mutex_);
  return AddAcceptProgramLocked(rule_index, rule_name, program);
}

int CScannerAccessCheckManager::AddAcceptProgramLocked(int rule_index, std::string_view rule_name,
                                                       std::string_view program) {
  if (rule_file_ == nullptr || rule_file_->AddAcceptProgramAt(rule_index, rule_name, program) != 0)
    return -1;
  // Reached only after the rule file has saved the change.
  if (AddAcceptProgramAtCore(runtime_, rule_index, rule_name, program) != 0) return -1;
  // Threads may hold the compiled rule while they ask the user, so it is replaced by a
  // changed copy.
  if (static_cast<size_t>(rule_index) < rules_.rules.size()) {
    std::shared_ptr<const JudgeRule>& rule = rules_.rules[rule_index];
    // The rule is copied only when it is still the named rule and lacks the program. For example,
    // index 1 "Docs" gets a new JudgeRule, while an existing holder keeps the old one.
    if (rule->name == rule_name && !rule->accept_programs.Contains(program))
      rule = WithAcceptedProgram(*rule, program);
  }
  return 0;
}

int CScannerAccessCheckManager::AddBlockProgram(std::string_view program) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (rule_file_ == nullptr || rule_file_->AddBlockProgram(program) != 0) return -1;
  // The core result is not checked; as shown, it always returns 0.
  AddBlockProgramCore(runtime_, program);
  rules_.block_programs.Add(program);
  return 0;
}

int CScannerAccessCheckManager::AddExclusionProgram(std::string_view program) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (rule_file_ == nullptr || rule_file_->AddExclusionProgram(program) != 0) return -1;
  AddExclusionProgramCore(runtime_, program);
  rules_.exclusion_programs.Add(program);
  return 0;
}

// Taken under the lock because the judges read temporary_ during Check.
int CScannerAccessCheckManager::AddTemporaryRule(const platform::ProcessIdentity& process,
                                                 std::string_view image_path,
                                                 std::string_view target_path,
                                                 std::string_view rule_name, int32_t kind) {
  std::lock_guard<std::mutex> hold(mutex_);
  return temporary_.AddTemporaryRule(process, image_path, target_path, rule_name, kind);
}

}  // namespace tolvan

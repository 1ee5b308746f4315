#include "service/scanner/access_check_manager.h"

namespace tolvan {
CScannerAccessCheckManager::CScannerAccessCheckManager(JudgeEnvironment environment,
                                                       platform::FileFactSource* files,
                                                       platform::RegistryReader* registry,
                                                       TemporaryRuleProcessWatch* watch)
    : environment_(std::move(environment)),
      own_watch_(watch != nullptr ? nullptr : MakeSystemProcessWatch()),
      temporary_(watch != nullptr ? watch : own_watch_.get()),
      file_judge_(&environment_, files),
      registry_judge_(&environment_, registry, files) {
  file_judge_.Init(&rules_, &temporary_);
  registry_judge_.Init(&rules_, &temporary_);
}

void CScannerAccessCheckManager::SetRules(JudgeRuleSet rules) {
  std::lock_guard<std::mutex> hold(mutex_);
  rules_ = std::move(rules);
}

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

int CScannerAccessCheckManager::AddTemporaryRule(const platform::ProcessIdentity& process,
                                                 std::string_view image_path,
                                                 std::string_view target_path,
                                                 std::string_view rule_name, int32_t kind) {
  std::lock_guard<std::mutex> hold(mutex_);
  return temporary_.AddTemporaryRule(process, image_path, target_path, rule_name, kind);
}

int CScannerAccessCheckManager::AcceptProgramInRules(std::string_view rule_name,
                                                     std::string_view program) {
  std::lock_guard<std::mutex> hold(mutex_);
  for (std::shared_ptr<const JudgeRule>& rule : rules_.rules) {
    if (rule->name != rule_name) continue;
    if (rule->accept_programs.Contains(program)) return 0;
    // Threads may hold the old rule while they ask the user: change a copy.
    auto changed = std::make_shared<JudgeRule>(*rule);
    changed->accept_programs.Add(program);
    rule = std::move(changed);
    return 0;
  }
  return -1;
}

int CScannerAccessCheckManager::BlockProgramInRules(std::string_view program) {
  std::lock_guard<std::mutex> hold(mutex_);
  rules_.block_programs.Add(program);
  return 0;
}

int CScannerAccessCheckManager::ExcludeProgramInRules(std::string_view program) {
  std::lock_guard<std::mutex> hold(mutex_);
  rules_.exclusion_programs.Add(program);
  return 0;
}

}  // namespace tolvan

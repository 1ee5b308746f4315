/*
 * Implements the base judge. Check maps the request's group to a rule, records it in the checker
 * and runs Judge, which walks the fixed sequence and returns a verdict, possibly combined with
 * JudgeCacheable. Init must come first; until then Check returns JudgeError. The three hooks
 * default to neutral answers, so the base judge decides only by the program lists, the temporary
 * answers and the rule's ask setting.
 */
#include "service/scanner/access_judge.h"

#include "service/scanner/path_text.h"

namespace tolvan {
namespace {

constexpr std::string_view kEditorProgram = "TolvanRuleEditor";
constexpr std::string_view kTrayProgram = "TolvanTray";

// `path` is `directory` followed by `name`, ignoring case.
bool IsProgramIn(std::string_view path, std::string_view directory, std::string_view name) {
  // The length test makes the match exact. For example, directory "C:\S\" (5 characters) plus
  // "TolvanTray" (10) matches only a path of exactly 15 characters.
  return path.size() == directory.size() + name.size() && StartsWithNoCase(path, directory) &&
         EqualNoCase(path.substr(directory.size()), name);
}

}  // namespace

void CScannerAccessJudge::Init(const JudgeRuleSet* rules,
                               CScannerTemporaryRuleManager* temporary) {
  rules_ = rules;
  temporary_ = temporary;
}

int32_t CScannerAccessJudge::Check(CScannerAccessCheckRequest& request,
                                   CScannerAccessChecker& checker) {
  // Clearing first means a request rejected below leaves no rule from an earlier judgement, and
  // leaves JudgeError as the last code.
  checker.Clear();
  if (rules_ == nullptr) return JudgeError;
  // Unsigned: a group below 1000 wraps far past the rule count.
  uint32_t index = request.message().group_id - kFirstRuleGroup;
  // For example, group 1002 gives index 2, which is valid only with at least three rules.
  if (index >= rules_->rules.size()) return JudgeError;
  // The checker keeps a shared reference, and Judge reads the rule back through it.
  checker.SetRule(rules_->rules[index]);
  int32_t code = Judge(*checker.rule(), request.process(), request.target_path(),
                       request.message().access_flags, request, checker);
  // This runs only when Judge ran; the early returns keep the JudgeError set by Clear.
  checker.set_last_code(code);
  return code;
}

int32_t CScannerAccessJudge::Judge(const JudgeRule& rule, CScannerProcessInfo& process,
                                   std::string_view target_path, uint32_t access_flags,
                                   CScannerAccessCheckRequest& request,
                                   CScannerAccessChecker& checker) {
  // AppliesTo may rewrite `process`; the registry judge replaces the image path, so every later
  // step judges the replaced program.
  if (!AppliesTo(rule, process, target_path, access_flags, request, checker))
    return JudgeContinue;
  if (IsSelfAccess(process, target_path, request)) return JudgeContinue;
  // The black list is checked before any exclusion, so a listed program is blocked even if it is
  // excluded or accepted by the rule.
  if (IsBlockedProgram(process)) return JudgeBlock | JudgeCacheable;
  if (IsExcludedProgram(rule, process)) return JudgeContinue | JudgeCacheable;
  if (rule.accept_programs.Contains(process.image_path())) return JudgeContinue | JudgeCacheable;
  // Option results depend on the target, so they are never cacheable.
  if (AcceptByOption(rule, target_path, request)) return JudgeContinue;
  if (temporary_ != nullptr) {
    // File-level answers apply only to this target and are not cacheable; rule-level answers are.
    switch (temporary_->FindTemporaryRule(process.identity(), process.image_path(),
                                          target_path, rule.name)) {
      case kTemporaryAcceptFile: return JudgeContinue;
      case kTemporaryBlockFile: return JudgeBlock;
      case kTemporaryAcceptRule: return JudgeContinue | JudgeCacheable;
      case kTemporaryBlockRule: return JudgeBlock | JudgeCacheable;
      default: break;
    }
  }
  // JudgeAsk is returned only when the rule allows updates at run time.
  return rule.runtime_rule_update ? JudgeAsk : JudgeBlock;
}

bool CScannerAccessJudge::AppliesTo(const JudgeRule&, CScannerProcessInfo&, std::string_view,
                                    uint32_t, CScannerAccessCheckRequest&,
                                    CScannerAccessChecker&) {
  return true;
}

bool CScannerAccessJudge::IsSelfAccess(const CScannerProcessInfo&, std::string_view,
                                       const CScannerAccessCheckRequest&) {
  return false;
}

bool CScannerAccessJudge::AcceptByOption(const JudgeRule&, std::string_view,
                                         const CScannerAccessCheckRequest&) {
  return false;
}

bool CScannerAccessJudge::IsBlockedProgram(const CScannerProcessInfo& process) const {
  // This dereferences rules_ without a check, so it relies on Init having set it.
  return rules_->block_programs.Contains(process.image_path());
}

bool CScannerAccessJudge::IsExcludedProgram(const JudgeRule& rule,
                                            const CScannerProcessInfo& process) const {
  const std::string& image = process.image_path();
  // Without an environment, only the exclusions controlled by the rule apply.
  if (environment_ != nullptr) {
    const std::string& directory = environment_->service_directory;
    if (!directory.empty() && (IsProgramIn(image, directory, kEditorProgram) ||
                               IsProgramIn(image, directory, kTrayProgram)))
      return true;
    if (!environment_->service_program.empty() &&
        EqualNoCase(image, environment_->service_program))
      return true;
  }
  // The shared exclusion list counts only when the rule opts in.
  if (rule.accept_exclusion_program && rules_->exclusion_programs.Contains(image)) return true;
  if (rule.accept_service && process.is_service()) return true;
  if (rule.accept_explorer && environment_ != nullptr &&
      environment_->file_managers.Contains(image))
    return true;
  return false;
}

}  // namespace tolvan

/*
 * Asks the user about an access the scanner left to them and turns the reply into a verdict.
 * AskUser takes the desk's slot through a CUIAlertAccess, posts the subject and waits in rounds of
 * parts_.repost, posting again each round. A reply goes to ApplyAnswer, which may end the process,
 * finds the code's row in kAnswerEffects, stores the answer as a temporary or permanent rule and
 * logs it. Every path without a reply ends in NoAnswer, where the rule's accept_if_no_ui picks
 * allow or block.
 */
#include "service/alert/user_question.h"

#include <ctime>
#include <memory>

#include "common/pipe_commands.h"
#include "common/protect_rule.h"
#include "service/alert/alert_access.h"
#include "service/scanner/access_judge.h"
#include "service/scanner/scan_event.h"
#include "service/scanner/scanner_scan_file_processor.h"
#include "service/scanner/scanner_start_setting.h"

namespace tolvan {
namespace {

// No row of kAnswerEffects uses kNothing, so its case in ApplyAnswer only breaks.
enum class Remember { kNothing, kTemporary, kAcceptRule, kExclusion, kBlackList };

// What each answer does: where it is remembered, the verdict, and its log record. A
// blocking answer logs the block after its own record.
struct AnswerEffect {
  int code;
  Remember remember;
  int32_t temporary_kind;
  uint32_t verdict;
  std::string_view log_kind;
  std::string_view log_text;
  bool logs_block;
};

// One row per answer code; ApplyAnswer uses the row whose code matches. A code with no row yields
// VerdictAllow with nothing stored or logged.
constexpr AnswerEffect kAnswerEffects[] = {
    {kAlertTemporaryAcceptFile, Remember::kTemporary, kTemporaryAcceptFile, VerdictAllow,
     kLogTypeSetTemporaryAcceptFile, "ファイル/レジストリへのアクセスを一時的に許可します。", false},
    {kAlertTemporaryAcceptRule, Remember::kTemporary, kTemporaryAcceptRule, VerdictNextGroup,
     kLogTypeSetTemporaryAcceptRule, "アクセスを一時的に許可します。", false},
    {kAlertAcceptRule, Remember::kAcceptRule, 0, VerdictNextGroup, kLogTypeSetAcceptRule,
     "プログラムをアクセス許可リストへ追加しました。", false},
    {kAlertAcceptAll, Remember::kExclusion, 0, VerdictAllow, kLogTypeSetAcceptAll,
     "プログラムを除外リストへ追加しました。", false},
    {kAlertTemporaryBlockFile, Remember::kTemporary, kTemporaryBlockFile, VerdictBlock,
     kLogTypeSetTemporaryBlockFile, "ファイル/レジストリへのアクセスを一時的にブロックします。", true},
    {kAlertTemporaryBlockRule, Remember::kTemporary, kTemporaryBlockRule, VerdictBlock,
     kLogTypeSetTemporaryBlockRule, "アクセスを一時的にブロックします。", true},
    {kAlertBlockAll, Remember::kBlackList, 0, VerdictBlock, kLogTypeSetBlockAll,
     "プログラムをブラックリストへ追加しました。", true},
};

}  // namespace

uint32_t CAlertUserQuestion::AskUser(CScannerAccessCheckRequest& request,
                                     CScannerAccessChecker& checker) {
  // The rule may be null; rule_copy then stays empty and choice keeps its defaults.
  const JudgeRule* rule = checker.rule();
  CProtectRule rule_copy;
  if (rule != nullptr) rule_copy = rule->RuleCopy();
  // What the rule says when nobody can answer (the defaults for a request without one).
  NoUserChoice choice;
  if (rule_copy.GetWorkspace() != nullptr) choice = NoUserChoiceOf(rule_copy);
  const bool accept_if_no_ui = choice.accept_if_no_ui;
  // The access lives until AskUser returns, so every return path gives the slot back.
  CUIAlertAccess access(parts_.desk);
  // Nobody has connected since the service started: the machine is still starting.
  if (!access.IsUIAvailable() && !choice.boot_time_protect) return VerdictAllow;

  const CScannerProcessInfo& process = request.process();
  // Without a handle, or with the slot held by another question, the user is never asked.
  std::unique_ptr<platform::ProcessHandle> handle = parts_.processes->Open(process.identity());
  if (handle == nullptr || access.Acquire() != 0)
    return NoAnswer(accept_if_no_ui, request, checker);

  AlertSubject subject;
  subject.target_path = request.target_path();
  subject.program_path = process.image_path();
  subject.pid = process.pid();
  subject.user = process.user();
  subject.owner_uid = process.uid();
  if (rule != nullptr) subject.rule_name = rule->name;
  if (rule_copy.GetWorkspace() != nullptr) subject.rule = &rule_copy;
  subject.access_flags = request.message().access_flags;
  subject.since = std::time(nullptr);
  // Each round sends the alert again under the same ID and waits up to parts_.repost. Only an
  // answer, a failed post, an ended process or a stopping desk leaves the loop.
  for (;;) {
    // Alert fails when nobody listens or the send fails. It can also fill the answer from the
    // cache, and WaitAnswer then returns true at once.
    if (access.Alert(subject) != 0) break;
    if (access.WaitAnswer(parts_.repost)) {
      int answer = access.GetAnswer();
      if (answer == kNoAlertAnswer) break;
      // Flags come from the access; a cached answer carries none, so a remembered accept never
      // ends the program again.
      return ApplyAnswer(answer, access.GetFlags(), request, checker, handle.get());
    }
    // Reached only after a wait that timed out.
    if (!handle->IsRunning() || access.IsStopping()) break;
  }
  return NoAnswer(accept_if_no_ui, request, checker);
}

uint32_t CAlertUserQuestion::ApplyAnswer(int answer, int flags,
                                         CScannerAccessCheckRequest& request,
                                         CScannerAccessChecker& checker,
                                         platform::ProcessHandle* process) {
  // Termination is handled before the code's row is looked up, so it also happens for an unknown
  // code, and its record is logged first.
  if ((flags & kAlertFlagTerminate) != 0) {
    // A failure to end it (it has ended already) changes nothing about the answer.
    if (process != nullptr) process->Terminate();
    Log(kLogTypeTerminateProcess, kTerminateLogText, request, checker);
  }
  const AnswerEffect* effect = nullptr;
  for (const AnswerEffect& known : kAnswerEffects) {
    if (known.code == answer) effect = &known;
  }
  if (effect == nullptr) return VerdictAllow;

  const JudgeRule* rule = checker.rule();
  // With no rule, temporary and accept entries get an empty rule name.
  std::string_view rule_name = rule != nullptr ? std::string_view(rule->name) : std::string_view();
  const std::string& program = request.process().image_path();
  // A permanent answer that cannot be saved still decides this access; the rule file
  // logs why it failed.
  switch (effect->remember) {
    case Remember::kNothing:
      break;
    case Remember::kTemporary:
      parts_.temporary->AddTemporaryRule(request.process().identity(), program,
                                         request.target_path(), rule_name,
                                         effect->temporary_kind);
      break;
    // group_id becomes a rule index by subtracting kFirstRuleGroup; the tests expect group 1002 to
    // become index 2.
    case Remember::kAcceptRule:
      parts_.rules->AddAcceptProgramAt(
          static_cast<int>(request.message().group_id - kFirstRuleGroup), rule_name, program);
      break;
    case Remember::kExclusion:
      parts_.rules->AddExclusionProgram(program);
      break;
    case Remember::kBlackList:
      parts_.rules->AddBlockProgram(program);
      break;
  }
  // Temporary answers stay in the temporary updater. Only permanent ones push the setting to user
  // interfaces, and they do so even when the save failed.
  if (effect->remember != Remember::kTemporary && parts_.broadcast != nullptr)
    parts_.broadcast->UpdateSettingBroadcast();
  Log(effect->log_kind, effect->log_text, request, checker);
  // The block record comes after the answer's own record, the order the tests expect.
  if (effect->logs_block) Log(kLogTypeBlock, kBlockLogText, request, checker);
  return effect->verdict;
}

uint32_t CAlertUserQuestion::NoAnswer(bool accept_if_no_ui, CScannerAccessCheckRequest& request,
                                      CScannerAccessChecker& checker) {
  // Only a block is logged; an allow passes silently.
  if (accept_if_no_ui) return VerdictAllow;
  Log(kLogTypeBlock, kNoUserBlockLogText, request, checker);
  return VerdictBlock;
}

void CAlertUserQuestion::Log(std::string_view kind, std::string_view text,
                             CScannerAccessCheckRequest& request,
                             CScannerAccessChecker& checker) {
  // A null log drops the record; the verdict does not depend on logging.
  if (parts_.log != nullptr) WriteScanEvent(*parts_.log, kind, text, checker, request);
}

}  // namespace tolvan

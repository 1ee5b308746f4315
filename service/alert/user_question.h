// CAlertUserQuestion: the scanner thread's side of asking the user (the scanner calls
// AskUser for a resent request that the judges left to the user, outside the judging
// lock). It takes the alert desk's slot, posts the alert until it is answered, the program
// ends or the scanner stops, and carries out the answer: the program may be ended first,
// then the answer is remembered for the process (temporary answers), in the rule file and
// the working copy (accept for the rule, exclusion list, black list), and logged. The
// verdict goes back to the filter.
//
// When nobody can be asked - no user interface has connected since the service started
// (the machine is still starting) and the rule does not protect at boot time; the slot is
// taken by another question; no user interface is connected now; the program ended; the
// scanner is stopping - the rule's AcceptIfNoUI decides, and a block is logged.
//
// The process is watched and ended through a handle taken when the question begins, so a
// process that takes over its pid is never ended.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "platform/process_handle.h"
#include "service/alert/alert_desk.h"
#include "service/log/log_writer.h"
#include "service/rules/rule_updater.h"
#include "service/scanner/scan_file.h"
#include "service/scanner/temporary_rule_manager.h"
#include "service/ui/ui_broadcast_access.h"

namespace tolvan {

inline constexpr std::string_view kTerminateLogText = "プログラムを強制終了しました。";

// What the question works with; none of it is owned, all must outlive the question.
struct AlertQuestionParts {
  CUIAlert* desk = nullptr;
  CRuleUpdater* rules = nullptr;                     // permanent answers
  CScannerTemporaryRuleUpdater* temporary = nullptr;  // temporary answers
  CUIBroadcastAccess* broadcast = nullptr;            // may be null
  CLogWriter* log = nullptr;                          // may be null
  platform::ProcessHandleSource* processes = nullptr;
  std::chrono::milliseconds repost = kAlertRepostInterval;
};

class CAlertUserQuestion : public CScannerUserQuestion {
 public:
  explicit CAlertUserQuestion(AlertQuestionParts parts) : parts_(parts) {}

  uint32_t AskUser(CScannerAccessCheckRequest& request, CScannerAccessChecker& checker) override;

  // Carries out `answer` with `flags` for the request; returns the verdict. `process` (may
  // be null) is the handle the terminate flag acts on.
  uint32_t ApplyAnswer(int answer, int flags, CScannerAccessCheckRequest& request,
                       CScannerAccessChecker& checker, platform::ProcessHandle* process);

 private:
  uint32_t NoAnswer(bool accept_if_no_ui, CScannerAccessCheckRequest& request,
                    CScannerAccessChecker& checker);
  void Log(std::string_view kind, std::string_view text, CScannerAccessCheckRequest& request,
           CScannerAccessChecker& checker);

  AlertQuestionParts parts_;
};

}  // namespace tolvan

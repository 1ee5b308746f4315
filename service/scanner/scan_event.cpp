/*
 * Builds the event-log entry of one judged request: FillScanEvent copies the checker's last code
 * and rule and the request's path and process facts into a log node, and WriteScanEvent puts that
 * node in a fresh document and hands it to the log writer.
 */
#include "service/scanner/scan_event.h"

#include "common/workspace.h"

namespace tolvan {

void FillScanEvent(const CWorkspaceAccess& log, const CScannerAccessChecker& checker,
                   const CScannerAccessCheckRequest& request) {
  log.SetInt(kLogKeyResult, checker.last_code());
  // The three rule keys are written only when the checker reports a rule; otherwise the entry
  // carries none of them.
  if (const JudgeRule* rule = checker.rule()) {
    log.SetString(kLogKeyBlockedRule, rule->name);
    log.SetString(kLogKeyBlockedRuleTitle, rule->title);
    log.SetString(kLogKeyBlockedRuleInfo, rule->info);
  }
  log.SetString(kLogKeyCheckFile, request.target_path());
  log.SetString(kLogKeyProcessFile, request.process().image_path());
  log.SetString(kLogKeyProcessUser, request.process().user());
  log.SetUInt(kLogKeyProcessPID, request.process().pid());
}

void WriteScanEvent(CLogWriter& writer, std::string_view kind, std::string_view message,
                    const CScannerAccessChecker& checker,
                    const CScannerAccessCheckRequest& request) {
  // Each entry gets its own document, so the details of one request never carry over into the
  // next.
  CWorkspace document(kDefaultWorkspaceType);
  CWorkspaceAccess log = document.GetAccess("Log");
  FillScanEvent(log, checker, request);
  writer.Log(kind, message, log);
}

}  // namespace tolvan

/*
 * Chooses between asking the service to empty the log and deleting the files in the editor, and
 * turns a failure of either way into the one text shown to the person. Delete checks that the
 * service answers, sends DeleteLog, and maps a client exception's text and code through
 * ServiceDeleteErrorText. An empty mapping means the service was not there to ask, so it falls
 * back to DeleteDirectly. last_way_ is set before each attempt, so a fallback overwrites kService
 * with kDirect.
 */
#include "editor/logview/log_delete_route.h"

#include "common/pipe_commands.h"
#include "editor/logview/log_file_delete.h"
#include "editor/logview/log_texts.h"
#include "tray/client/service_control.h"

namespace tolvan::logview {

LogDeleteWay ChooseLogDeleteWay(bool log_is_services, bool service_reachable) {
  return log_is_services && service_reachable ? LogDeleteWay::kService : LogDeleteWay::kDirect;
}

std::string DirectDeleteErrorText(std::string_view reasons) {
  return std::string(kDeleteErrorText) + std::string(reasons);
}

std::string ServiceDeleteErrorText(std::string_view text, int code) {
  // A refusal shows the client's refusal text by itself, with no kDeleteErrorText in front.
  if (code == kErrorAccessDenied) return std::string(kTextAccessRefused);
  if (code == kErrorCannotDeleteLog) return std::string(kDeleteErrorText) + std::string(text);
  // No error reply: the channel could not be opened (the service stopped since it was seen)
  // or was not connected. Every other failure reads as the client shows it.
  if (code == 0 && (text == kTextServiceStopped || text == kTextNotConnected)) return {};
  return std::string(text);
}

int LogDeleteRoute::DeleteDirectly(std::string* error) {
  last_way_ = LogDeleteWay::kDirect;
  std::string reasons;
  if (DeleteLogFiles(log_file_, &reasons) == 0) return 0;
  if (error != nullptr) *error = DirectDeleteErrorText(reasons);
  return -1;
}

int LogDeleteRoute::Delete(std::string* error) {
  // A null service_ means no service writes this log, and it is passed on as such.
  // IsServiceReachable is only called when there is a service.
  bool reachable = service_ != nullptr && service_->IsServiceReachable() != 0;
  if (ChooseLogDeleteWay(service_ != nullptr, reachable) == LogDeleteWay::kDirect) {
    return DeleteDirectly(error);
  }
  last_way_ = LogDeleteWay::kService;
  try {
    service_->DeleteLog();
    return 0;
  } catch (const CServiceControlException& e) {
    std::string text = ServiceDeleteErrorText(e.GetText(), e.GetCode());
    // For example, code 0 with kTextServiceStopped maps to "", so the files are deleted here and
    // last_way() reports kDirect.
    if (text.empty()) return DeleteDirectly(error);
    if (error != nullptr) *error = text;
    return -1;
  }
}

}  // namespace tolvan::logview

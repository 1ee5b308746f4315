/*
 * Decodes each request from the command channel, checks that the sender may run it, records
 * commands that change something, dispatches by exact command name to one handler and encodes the
 * reply packet. Every entry point takes command_lock_, so Init and SetLogEraser cannot interleave
 * with a running command. Each injected part may be null: reads then report nothing running or
 * waiting, Stop still succeeds, and writes fail with their own error code. The audit sink and the
 * refusal limiter are shared by Execute, Refused and the handlers, and the limiter keys its lines
 * by uid and a text.
 */
#include "service/ui/ui_command.h"

#include <exception>
#include <vector>

#include "common/workspace.h"
#include "common/workspace_string_list.h"
#include "service/ui/peer_authority.h"

namespace tolvan {

namespace {

// Only ASCII a–z are folded, so "alert_block_all" matches "ALERT_BLOCK_ALL". Other bytes are
// compared as they are, and strings of different length never match.
bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

void SetSuccess(CCommandPacket& reply) { reply.SetCommand(kReplySuccess); }

// These commands are recorded in the audit before they run. GetStatus, GetSetting and GetAlerts
// only read, so they are not recorded.
bool Mutates(std::string_view command) {
  return command == kCommandSetSetting || command == kCommandRestart || command == kCommandStop ||
         command == kCommandAlertResponse || command == kCommandDeleteLog;
}

}  // namespace

std::string DescribeCommandPeer(std::string_view command, const PipePeer& peer) {
  return "command " + std::string(command) + " from " + PeerText(peer);
}

void SetErrorReply(CCommandPacket& reply, int code, std::string_view info) {
  reply.SetCommand(kReplyError);
  reply.SetBasicInt(kKeyErrorCode, code);
  reply.SetBasicString(kKeyErrorInfo, info);
}

void CUICommand::Init(CRuleReaderWriter* settings, CUIBroadcastAccess* broadcast,
                      ScannerControl* scanner, AlertResponder* alerts, AuditSink audit) {
  std::lock_guard<std::mutex> lock(command_lock_);
  settings_ = settings;
  broadcast_ = broadcast;
  scanner_ = scanner;
  alerts_ = alerts;
  audit_ = std::move(audit);
}

void CUICommand::SetLogEraser(LogEraser* log) {
  std::lock_guard<std::mutex> lock(command_lock_);
  log_ = log;
}

int CUICommand::Execute(const CBuffer& request_bytes, CBuffer& response, const PipePeer& peer) {
  std::lock_guard<std::mutex> lock(command_lock_);
  CCommandPacket request;
  // An undecodable request returns -1 and leaves `response` unwritten, so the caller has no reply
  // to send.
  if (request.FromBuffer(request_bytes) != 0) return -1;
  std::string command = request.GetCommand();
  CCommandPacket reply;
  // The right is checked before the audit and before Dispatch. A refused command therefore changes
  // nothing and is not logged as a change; only Refused's rate-limited line records it.
  if (CommandNeedsAdministrator(command) && !peer.administrator) {
    Refused(command, peer, "not an administrator");
    SetErrorReply(reply, kErrorAccessDenied, kErrorInfoAccessDenied);
    reply.ToBuffer(response);
    return 0;
  }
  if (audit_ && Mutates(command)) {
    // An administrator's changes are all recorded; another user's answers, which anyone
    // can send in a loop, at most once per interval.
    uint64_t suppressed = 0;
    if (peer.administrator) {
      audit_(DescribeCommandPeer(command, peer));
    } else if (refusals_.Admit(static_cast<uint32_t>(peer.credentials.uid), command, &suppressed)) {
      audit_(RefusalLogLimiter::WithSuppressed(DescribeCommandPeer(command, peer), suppressed));
    }
  }
  // The audit line was written before the handler runs, so a command that throws is recorded once
  // as sent and once more with its failure.
  try {
    Dispatch(request, reply, peer);
  } catch (const std::exception& e) {
    // One failed command must not take the channel down: it ends with an error reply.
    CCommandPacket failed;
    SetErrorReply(failed, kErrorCommandFailed, kErrorInfoCommandFailed);
    failed.ToBuffer(response);
    if (audit_) audit_("command " + command + " failed: " + e.what());
    return 0;
  }
  reply.ToBuffer(response);
  return 0;
}

void CUICommand::Refused(std::string_view command, const PipePeer& peer, std::string_view why) {
  uint64_t suppressed = 0;
  // The key joins command and reason, so each distinct refusal of one uid gets its own line per
  // interval: "Stop: not an administrator" and "DeleteLog: not an administrator" are two keys.
  std::string reason = std::string(command) + ": " + std::string(why);
  if (!audit_ || !refusals_.Admit(static_cast<uint32_t>(peer.credentials.uid), reason, &suppressed))
    return;
  audit_(RefusalLogLimiter::WithSuppressed(
      "refused " + DescribeCommandPeer(command, peer) + ": " + std::string(why), suppressed));
}

void CUICommand::Dispatch(CCommandPacket& request, CCommandPacket& reply, const PipePeer& peer) {
  // Names are matched exactly, case included, so "getstatus" falls through to the empty reply.
  std::string command = request.GetCommand();
  if (command == kCommandAlertResponse) {
    AlertResponse(request, reply, peer);
  } else if (command == kCommandGetAlerts) {
    GetAlerts(reply, peer);
  } else if (command == kCommandGetSetting) {
    GetSetting(reply);
  } else if (command == kCommandSetSetting) {
    SetSetting(request, reply);
  } else if (command == kCommandGetStatus) {
    GetStatus(reply);
  } else if (command == kCommandRestart) {
    Restart(reply);
  } else if (command == kCommandStop) {
    Stop(reply);
  } else if (command == kCommandDeleteLog) {
    DeleteLog(reply, peer);
  }
  // Any other name: an empty reply, which clients take as a failure.
}

void CUICommand::GetAlerts(CCommandPacket& reply, const PipePeer& peer) {
  SetSuccess(reply);
  CCommandPacket waiting;
  // owner_uid is read only when GetWaitingAlert returns 0, which is also when it gets filled.
  uint32_t owner_uid = kUnknownAlertOwner;
  // Seen by whom the alert reaches: its program's user and the administrators.
  if (alerts_ == nullptr || alerts_->GetWaitingAlert(waiting, &owner_uid) != 0 ||
      !MaySeeAlert(owner_uid, peer)) {
    // Another user's question is not shown, nor said to exist.
    reply.GetAttached().SetInt(kKeyAlertWaiting, 0);
    return;
  }
  // The alert ID is a basic field, which the copy of the attached fields does not carry, so it is
  // copied on its own.
  reply.SetBasicInt(kKeyAlertId, waiting.GetBasicInt(kKeyAlertId, 0));
  reply.GetAttached().CopyFrom(waiting.GetAttached());
  reply.GetAttached().SetInt(kKeyAlertWaiting, 1);
}

void CUICommand::GetStatus(CCommandPacket& reply) {
  SetSuccess(reply);
  reply.GetAttached().SetInt(kKeyRunning, scanner_ != nullptr && scanner_->IsScannerRunning() ? 1 : 0);
}

void CUICommand::GetSetting(CCommandPacket& reply) {
  // The setting is read into the Setting node of a scratch document, and the document's root is
  // then copied. The reply's Attached thus holds Setting as a child, the same shape SetSetting
  // reads.
  CWorkspace document("");
  CWorkspaceAccess setting = document.GetAccess("Setting");
  if (settings_ != nullptr) settings_->ReadSetting(setting);
  SetSuccess(reply);
  reply.GetAttached().CopyFrom(document.GetAccess("::"));
}

void CUICommand::SetSetting(CCommandPacket& request, CCommandPacket& reply) {
  CWorkspace document("");
  // The whole Attached is copied, but only its Setting node is written. A request with no Setting
  // therefore saves an empty Setting.
  document.GetAccess("::").CopyFrom(request.GetAttached());
  CWorkspaceAccess setting = document.GetAccess("Setting");
  if (settings_ == nullptr || settings_->WriteSetting(setting) != 0) {
    SetErrorReply(reply, kErrorCannotSaveSetting, kErrorInfoCannotSaveSetting);
    return;
  }
  // Clients are told only after the write succeeds. The broadcast's own result does not change the
  // reply.
  if (broadcast_ != nullptr) broadcast_->UpdateSettingBroadcast();
  SetSuccess(reply);
}

void CUICommand::Restart(CCommandPacket& reply) {
  // A missing scanner counts as a failed start. Stop, by contrast, succeeds without one.
  if (scanner_ == nullptr || scanner_->RestartScanner() != 0) {
    SetErrorReply(reply, kErrorCannotStart, kErrorInfoCannotStart);
    return;
  }
  SetSuccess(reply);
}

void CUICommand::Stop(CCommandPacket& reply) {
  if (scanner_ != nullptr) scanner_->StopScanner();
  SetSuccess(reply);
}

void CUICommand::DeleteLog(CCommandPacket& reply, const PipePeer& peer) {
  // This reason is set in advance so that a missing log, or an eraser that fails without filling
  // *error, still gives a reason in ErrorDetail and in the audit line.
  std::string error = "the service keeps no event log";
  if (log_ == nullptr || log_->EraseLog(peer, &error) != 0) {
    SetErrorReply(reply, kErrorCannotDeleteLog, kErrorInfoCannotDeleteLog);
    reply.SetBasicString(kKeyErrorDetail, error);
    if (audit_) audit_("command DeleteLog failed: " + error);
    return;
  }
  SetSuccess(reply);
}

void CUICommand::AlertResponse(CCommandPacket& request, CCommandPacket& reply,
                               const PipePeer& peer) {
  std::string answer = request.GetBasicString(kKeyAlertResponse, "");
  // The code stays -1 when no name in kAlertAnswers matches, as with "NOPE" or an empty answer;
  // the alert desk is then never asked.
  int code = -1;
  for (const AlertAnswerName& known : kAlertAnswers) {
    if (EqualIgnoringCase(answer, known.name)) code = known.code;
  }
  if (code < 0) {
    SetErrorReply(reply, kErrorIllegalAlertResponse, kErrorInfoIllegalAlertResponse);
    return;
  }
  int flags = 0;
  CWorkspaceStringList options(request.GetAttached(), kListAlertOption);
  std::vector<std::string> values;
  options.GetAll(values);
  // Only the terminate-process option sets a flag. Any other option is ignored rather than
  // refused.
  for (const std::string& option : values) {
    if (EqualIgnoringCase(option, kAlertFlagTerminateProcess)) flags |= kAlertFlagTerminate;
  }
  int alert_id = request.GetBasicInt(kKeyAlertId, 0);
  // With no alert desk, every answer is treated as one whose alert is not waiting.
  int taken = alerts_ == nullptr ? kAlertNotWaiting : alerts_->Respond(alert_id, code, flags, peer);
  if (taken != 0) {
    // A refused answer looks like any answer that is not taken; the log says why.
    if (taken == kAlertAnswerRefused) Refused(kCommandAlertResponse, peer, "the alert is not theirs, or the answer would change every user's rules");
    SetErrorReply(reply, kErrorIllegalAlertId, kErrorInfoIllegalAlertId);
    return;
  }
  SetSuccess(reply);
}

}  // namespace tolvan

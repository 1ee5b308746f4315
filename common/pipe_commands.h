// The vocabulary of the command and broadcast channels, shared by the service and every
// client: command names, reply keys and error codes, broadcast names, alert answers.
#pragma once

#include <string_view>

namespace tolvan {

// Reply commands, error codes and texts the service's replies carry.
inline constexpr std::string_view kReplySuccess = "Success";
inline constexpr std::string_view kReplyError = "Error";
inline constexpr std::string_view kKeyCommand = "Command";
inline constexpr std::string_view kKeyErrorCode = "ErrorCode";
inline constexpr std::string_view kKeyErrorInfo = "ErrorInfo";

// Commands of the command channel.
inline constexpr std::string_view kCommandGetStatus = "GetStatus";
inline constexpr std::string_view kCommandGetSetting = "GetSetting";
inline constexpr std::string_view kCommandSetSetting = "SetSetting";
inline constexpr std::string_view kCommandRestart = "Restart";
inline constexpr std::string_view kCommandStop = "Stop";
inline constexpr std::string_view kCommandAlertResponse = "AlertResponse";
// The question waiting now, read-only: its alert packet's keys under Attached, or
// Attached::Waiting = 0. Only the asking user (or an administrator) sees it.
inline constexpr std::string_view kCommandGetAlerts = "GetAlerts";
inline constexpr std::string_view kKeyAlertWaiting = "Waiting";
// Empties the event log (TolvanLog.log and its rotated files) through the service's own log
// writer: an administrator's. The editor's log viewer sends it where the log is root's.
inline constexpr std::string_view kCommandDeleteLog = "DeleteLog";

// Error codes and texts of the replies.
inline constexpr int kErrorIllegalAlertId = 1000;
inline constexpr std::string_view kErrorInfoIllegalAlertId = "IllegalAlertID";
inline constexpr int kErrorCannotSaveSetting = 2001;
inline constexpr std::string_view kErrorInfoCannotSaveSetting = "CannotSaveSetting";
inline constexpr int kErrorCannotStart = 3000;
inline constexpr std::string_view kErrorInfoCannotStart = "CannotStart";
inline constexpr int kErrorIllegalAlertResponse = 4000;
inline constexpr std::string_view kErrorInfoIllegalAlertResponse = "IllegalAlertResponse";
// A command that changes protection, sent by a peer that is not an administrator.
inline constexpr int kErrorAccessDenied = 5000;
inline constexpr std::string_view kErrorInfoAccessDenied = "AccessDenied";
// DeleteLog could not empty the log; Basic::ErrorDetail names the file and the reason.
inline constexpr int kErrorCannotDeleteLog = 6000;
inline constexpr std::string_view kErrorInfoCannotDeleteLog = "CannotDeleteLog";
inline constexpr std::string_view kKeyErrorDetail = "ErrorDetail";
// A command that failed unexpectedly inside the service; the connection stays usable.
inline constexpr int kErrorCommandFailed = 9000;
inline constexpr std::string_view kErrorInfoCommandFailed = "CommandFailed";

// Answer codes of an alert, as the alert desk hands them to the scanner.
inline constexpr int kAlertTemporaryAcceptFile = 1000;
inline constexpr int kAlertTemporaryAcceptRule = 1010;
inline constexpr int kAlertAcceptRule = 1100;
inline constexpr int kAlertAcceptAll = 1200;
inline constexpr int kAlertTemporaryBlockFile = 2000;
inline constexpr int kAlertTemporaryBlockRule = 2010;
inline constexpr int kAlertBlockAll = 2200;
// Answer flag: end the requesting program before the answer is carried out.
inline constexpr int kAlertFlagTerminate = 1;

// Answer names of AlertResponse (compared ignoring case) and their codes.
struct AlertAnswerName {
  std::string_view name;
  int code;
};
inline constexpr AlertAnswerName kAlertAnswers[] = {
    {"ALERT_TEMPORARY_ACCEPT_FILE", kAlertTemporaryAcceptFile},
    {"ALERT_TEMPORARY_ACCEPT_RULE", kAlertTemporaryAcceptRule},
    {"ALERT_ACCEPT_RULE", kAlertAcceptRule},
    {"ALERT_ACCEPT_ALL", kAlertAcceptAll},
    {"ALERT_TEMPORARY_BLOCK_FILE", kAlertTemporaryBlockFile},
    {"ALERT_TEMPORARY_BLOCK_RULE", kAlertTemporaryBlockRule},
    {"ALERT_BLOCK_ALL", kAlertBlockAll},
};
inline constexpr std::string_view kAlertFlagTerminateProcess = "ALERT_FLAG_TERMINATE_PROCESS";
inline constexpr std::string_view kKeyAlertId = "AlertID";
inline constexpr std::string_view kKeyAlertResponse = "AlertResponse";
inline constexpr std::string_view kListAlertOption = "AlertOption";
inline constexpr std::string_view kKeyRunning = "Running";

// Broadcast names.
inline constexpr std::string_view kBroadcastUpdateSetting = "UpdateSettingBroadcast";
inline constexpr std::string_view kBroadcastServiceStart = "ServiceStart";
inline constexpr std::string_view kBroadcastServiceStop = "ServiceStop";
inline constexpr std::string_view kBroadcastServiceRestart = "ServiceRestart";
inline constexpr std::string_view kBroadcastAlert = "AlertBroadcast";

// Keys of an "AlertBroadcast" packet beside Basic::AlertID: the accessed object, the
// program that asked, and the rule (its Name, EditInfo and ProtectInfo::EventType).
inline constexpr std::string_view kKeyAlertTargetPath = "TargetInfo::TargetPath";
inline constexpr std::string_view kKeyAlertProcessPath = "ProcessInfo::ProcessPath";
inline constexpr std::string_view kKeyAlertProcessPid = "ProcessInfo::ProcessPID";
inline constexpr std::string_view kKeyAlertProcessUser = "ProcessInfo::ProcessUser";
inline constexpr std::string_view kNodeAlertRule = "ProtectRule";
// Extra keys that clients reading only the keys above ignore: the access asked for
// ("read", "write", "execute") and the local time the question began (LastUpdate's form).
inline constexpr std::string_view kKeyAlertAccess = "AccessInfo::Access";
inline constexpr std::string_view kKeyAlertSince = "AccessInfo::Since";

}  // namespace tolvan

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

// Error codes and texts of the replies.
inline constexpr int kErrorIllegalAlertId = 1000;
inline constexpr std::string_view kErrorInfoIllegalAlertId = "IllegalAlertID";
inline constexpr int kErrorCannotSaveSetting = 2001;
inline constexpr std::string_view kErrorInfoCannotSaveSetting = "CannotSaveSetting";
inline constexpr int kErrorCannotStart = 3000;
inline constexpr std::string_view kErrorInfoCannotStart = "CannotStart";
inline constexpr int kErrorIllegalAlertResponse = 4000;
inline constexpr std::string_view kErrorInfoIllegalAlertResponse = "IllegalAlertResponse";
// A command that failed unexpectedly inside the service; the connection stays usable.
inline constexpr int kErrorCommandFailed = 9000;
inline constexpr std::string_view kErrorInfoCommandFailed = "CommandFailed";

// Answer names of AlertResponse (compared ignoring case) and their codes.
struct AlertAnswerName {
  std::string_view name;
  int code;
};
inline constexpr AlertAnswerName kAlertAnswers[] = {
    {"ALERT_TEMPORARY_ACCEPT_FILE", 1000}, {"ALERT_TEMPORARY_ACCEPT_RULE", 1010},
    {"ALERT_ACCEPT_RULE", 1100},           {"ALERT_ACCEPT_ALL", 1200},
    {"ALERT_TEMPORARY_BLOCK_FILE", 2000},  {"ALERT_TEMPORARY_BLOCK_RULE", 2010},
    {"ALERT_BLOCK_ALL", 2200},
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

}  // namespace tolvan

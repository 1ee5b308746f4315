// CLogWriter: how the scanner, the command handling and the service host record what the
// service decides and what goes wrong. Entries go to the event log file TolvanLog.log in
// the setting folder (read by the editor's log viewer); start, stop and errors also go to
// the system log as event reports.
//
// The log types, event IDs and report texts are the ones the log viewer and operators
// know; they are written here once and used from here.
#pragma once

#include <cstdint>
#include <string_view>

namespace tolvan {

class CWorkspaceAccess;

// Log types of the entries the service writes.
inline constexpr std::string_view kLogTypeBlock = "Block";
inline constexpr std::string_view kLogTypeTerminateProcess = "TerminateProcess";
inline constexpr std::string_view kLogTypeSetAcceptRule = "SetAcceptRule";
inline constexpr std::string_view kLogTypeSetTemporaryAcceptRule = "SetTemporaryAcceptRule";
inline constexpr std::string_view kLogTypeSetTemporaryAcceptFile = "SetTemporaryAcceptFile";
inline constexpr std::string_view kLogTypeSetAcceptAll = "SetAcceptAll";
inline constexpr std::string_view kLogTypeSetBlockAll = "SetBlockAll";
inline constexpr std::string_view kLogTypeSetTemporaryBlockRule = "SetTemporaryBlockRule";
inline constexpr std::string_view kLogTypeSetTemporaryBlockFile = "SetTemporaryBlockFile";
inline constexpr std::string_view kLogTypeErrorLog = "ErrorLog";
// The first record of a log an administrator emptied through the service: who did, and when
// (an emptied log is told apart from one that never held anything). Its details name the
// requester as ProcessFile, ProcessUser and ProcessPID.
inline constexpr std::string_view kLogTypeLogDeleted = "LogDeleted";
inline constexpr std::string_view kLogTextLogDeleted = "全てのログを削除しました";

// Event IDs of the system-log reports.
inline constexpr uint32_t kEventServiceStarted = 0;
inline constexpr uint32_t kEventServiceStopped = 1;
inline constexpr uint32_t kEventStartError = 0xC0000080;
inline constexpr uint32_t kEventError = 0xC0000081;

// Texts of the reports the service makes.
inline constexpr std::string_view kEventTextServiceStarted = "Tolvan サービスを起動しました";
inline constexpr std::string_view kEventTextServiceStopped = "Tolvan サービスを停止しました";
inline constexpr std::string_view kEventTextUIManagerStartError =
    "サービスの初期化に失敗しました";
inline constexpr std::string_view kEventTextScannerStartError =
    "スキャナの初期化に失敗しました。";

class CLogWriter {
 public:
  virtual ~CLogWriter() = default;
  // Appends one entry: the keys of `details` in their order, then Date, LogType, LogText
  // (a details key of the same name keeps its place and takes the new value).
  virtual void Log(std::string_view log_type, std::string_view log_text,
                   const CWorkspaceAccess& details) = 0;
  // One system-log report: an error when is_error is non-zero, else information.
  virtual void ReportEvent(uint32_t event_id, std::string_view text, int is_error) = 0;
  // An error, to both: report kEventError with `text`, then an "ErrorLog" entry whose
  // details are SourceFile and Line.
  virtual void ErrorLog(std::string_view text, std::string_view source_file, int line) = 0;
};

}  // namespace tolvan

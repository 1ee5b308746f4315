/*
 * Builds each log record from a details workspace plus Date, LogType and LogText, and hands it to
 * a LogFileQueue. The queue's sinks find the file path, report trouble to the system log and
 * format loss records. CLogManager owns a SystemLogQueue that it shares with the file writer's
 * report sink. Log posts a journal event when JournalEventOf yields one, then queues the record.
 * EraseLog, LostEntries and Flush pass through to the queue, and Flush also drains the system-log
 * queue afterwards.
 */
#include "service/log/log_manager.h"

#include "service/log/journal_event.h"

#include <ctime>

#include "common/rule_manager_base.h"
#include "common/workspace.h"
#include "platform/append_file.h"
#include "platform/folders.h"
#include "service/log/event_report.h"
#include "service/log/log_record.h"

namespace tolvan {

namespace {

// A null log is replaced by the machine's syslog opened under kSystemLogIdent; a given log is
// moved through unchanged.
std::unique_ptr<platform::SystemLog> OrSyslog(std::unique_ptr<platform::SystemLog> log) {
  return log ? std::move(log) : platform::OpenSystemLog(kSystemLogIdent);
}

// One whole record: the keys of `details` in their order, then Date, LogType, LogText.
std::string BuildRecord(std::string_view log_type, std::string_view log_text,
                        const CWorkspaceAccess* details, CKeyDataArray* keys_out = nullptr) {
  // Uses a fresh workspace per record. Keys copied from details come first in their order; setting
  // Date, LogType and LogText afterwards either overwrites a same-named copied key in its place or
  // appends it.
  CWorkspace entry;
  CWorkspaceAccess log = entry.GetAccess("Log");
  // A details access with no workspace behind it is skipped, so the record then holds only the
  // three fixed keys.
  if (details != nullptr && details->GetWorkspace() != nullptr) log.CopyFrom(*details);
  // The entry time has the form of the setting's LastUpdate stamp.
  log.SetString(kLogKeyDate, FormatLastUpdate(std::time(nullptr)));
  log.SetString(kLogKeyLogType, log_type);
  log.SetString(kLogKeyLogText, log_text);
  CKeyDataArray keys;
  log.GetKeys(keys);
  // keys_out receives the same key list that is formatted, so Log builds its journal event from
  // exactly the fields the file gets.
  if (keys_out != nullptr) *keys_out = keys;
  return FormatLogRecord(keys);
}

LogFileQueue::Sinks FileSinks(std::string log_file, std::shared_ptr<SystemLogQueue> system_log) {
  LogFileQueue::Sinks sinks;
  // An empty log_file means the path is resolved on every write: the setting folder is created
  // with mode 0755 if missing, and if that fails an empty path is returned with *error filled by
  // EnsureFolder.
  sinks.path = [log_file = std::move(log_file)](std::string* error) -> std::string {
    if (!log_file.empty()) return log_file;
    std::string folder = platform::SettingFolder();
    if (platform::EnsureFolder(folder, 0755, error) != 0) return {};
    return folder + std::string(kLogFileName);
  };
  // The lambda holds its own copy of the shared pointer, so the queue stays alive as long as the
  // writer's sink does.
  sinks.report = [system_log](const std::string& text) {
    system_log->Post(platform::SystemLogSeverity::kError, FormatEventLine(kEventError, text));
  };
  // Loss notices are written as ErrorLog records without details.
  sinks.loss_record = [](const std::string& text) {
    return BuildRecord(kLogTypeErrorLog, text, nullptr);
  };
  return sinks;
}

}  // namespace

// system_log_ is declared before file_, so it is built first and FileSinks gets a live pointer to
// share.
CLogManager::CLogManager(std::unique_ptr<platform::SystemLog> system_log, std::string log_file,
                         LogFileLimits limits)
    : system_log_(std::make_shared<SystemLogQueue>(OrSyslog(std::move(system_log)))),
      file_(FileSinks(std::move(log_file), system_log_), limits) {}

CLogManager::~CLogManager() = default;

void CLogManager::Log(std::string_view log_type, std::string_view log_text,
                      const CWorkspaceAccess& details) {
  CKeyDataArray keys;
  std::string record = BuildRecord(log_type, log_text, &details, &keys);
  // Blocks and answers also reach the system log (the journal keeps their fields apart).
  if (auto event = JournalEventOf(log_type, log_text, keys)) system_log_->PostEvent(std::move(*event));
  // Post's result is not checked here: a full queue drops and counts the record instead of making
  // the caller wait.
  file_.Post(std::move(record));
}

void CLogManager::ReportEvent(uint32_t event_id, std::string_view text, int is_error) {
  system_log_->PostEvent(
      JournalReportOf(event_id, FormatEventLine(event_id, text), is_error != 0));
}

// The error reaches the system log at once, then goes through Log as a file record with SourceFile
// and Line ahead of Date.
void CLogManager::ErrorLog(std::string_view text, std::string_view source_file, int line) {
  ReportEvent(kEventError, text, 1);
  CWorkspace details_document;
  CWorkspaceAccess details = details_document.GetAccess("Log");
  details.SetString(kLogKeySourceFile, source_file);
  details.SetInt(kLogKeyLine, line);
  Log(kLogTypeErrorLog, text, details);
}

int CLogManager::EraseLog(std::string_view log_type, std::string_view log_text,
                          const CWorkspaceAccess& details, std::chrono::milliseconds limit,
                          std::string* error) {
  // The record is built here on the caller's thread, so its Date is the time of the call, not the
  // time the writer empties the file.
  return file_.Erase(BuildRecord(log_type, log_text, &details), limit, error);
}

uint64_t CLogManager::LostEntries() const { return file_.Lost(); }

bool CLogManager::Flush(std::chrono::milliseconds limit) {
  // && short-circuits, so the system log is not flushed when the file queue misses the limit; each
  // step may use up to `limit`, so the whole call can wait about twice as long.
  return file_.Flush(limit) && system_log_->Flush(limit);
}

bool CLogManager::FlushSystemLog(std::chrono::milliseconds limit) {
  return system_log_->Flush(limit);
}

}  // namespace tolvan

#include "service/log/log_manager.h"

#include <ctime>
#include <thread>

#include "common/rule_manager_base.h"
#include "common/workspace.h"
#include "platform/append_file.h"
#include "platform/folders.h"
#include "service/log/event_report.h"
#include "service/log/log_record.h"

namespace tolvan {

namespace {

std::unique_ptr<platform::SystemLog> OrSyslog(std::unique_ptr<platform::SystemLog> log) {
  return log ? std::move(log) : platform::OpenSystemLog(kSystemLogIdent);
}

}  // namespace

CLogManager::CLogManager(std::unique_ptr<platform::SystemLog> system_log, std::string log_file)
    : system_log_(OrSyslog(std::move(system_log))), log_file_(std::move(log_file)) {}

CLogManager::~CLogManager() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (lost_unreported_ != 0) {
    loss_reported_ = false;
    ReportLoss();
  }
}

std::string CLogManager::LogFilePath(std::string* error) const {
  if (!log_file_.empty()) return log_file_;
  std::string folder = platform::SettingFolder();
  if (platform::EnsureFolder(folder, 0755, error) != 0) return {};
  return folder + std::string(kLogFileName);
}

void CLogManager::Log(std::string_view log_type, std::string_view log_text,
                      const CWorkspaceAccess& details) {
  CWorkspace entry;
  CWorkspaceAccess log = entry.GetAccess("Log");
  if (details.GetWorkspace() != nullptr) log.CopyFrom(details);
  // The entry time has the form of the setting's LastUpdate stamp.
  log.SetString(kLogKeyDate, FormatLastUpdate(std::time(nullptr)));
  log.SetString(kLogKeyLogType, log_type);
  log.SetString(kLogKeyLogText, log_text);
  CKeyDataArray keys;
  log.GetKeys(keys);
  const std::string record = FormatLogRecord(keys);

  std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::string error;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(retry_delay_);
    error.clear();
    std::string path = LogFilePath(&error);
    if (path.empty()) continue;
    platform::AppendResult result = platform::AppendRecord(path, record, kLogEntryEnd);
    if (result.repaired != 0) {
      ReportEvent(kEventError,
                  "cut " + std::to_string(result.repaired) +
                      " bytes of an incomplete record from the end of " + path,
                  1);
    }
    if (result.status == 0) {
      // Losses held back by the rate limit are reported once writing works again.
      if (lost_unreported_ != 0) ReportLoss();
      return;
    }
    error = result.error;
  }
  ++lost_;
  ++lost_unreported_;
  last_loss_reason_ = error;
  ReportLoss();
}

void CLogManager::ReportLoss() {
  auto now = std::chrono::steady_clock::now();
  if (loss_reported_ && now - last_loss_report_ < loss_interval_) return;
  loss_reported_ = true;
  last_loss_report_ = now;
  ReportEvent(kEventError,
              "event log entries lost: " + std::to_string(lost_unreported_) + " (" +
                  last_loss_reason_ + ")",
              1);
  lost_unreported_ = 0;
}

void CLogManager::ReportEvent(uint32_t event_id, std::string_view text, int is_error) {
  system_log_.Post(is_error != 0 ? platform::SystemLogSeverity::kError
                                 : platform::SystemLogSeverity::kInformation,
                   FormatEventLine(event_id, text));
}

void CLogManager::ErrorLog(std::string_view text, std::string_view source_file, int line) {
  ReportEvent(kEventError, text, 1);
  CWorkspace details_document;
  CWorkspaceAccess details = details_document.GetAccess("Log");
  details.SetString(kLogKeySourceFile, source_file);
  details.SetInt(kLogKeyLine, line);
  Log(kLogTypeErrorLog, text, details);
}

uint64_t CLogManager::LostEntries() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return lost_;
}

bool CLogManager::FlushSystemLog(std::chrono::milliseconds limit) {
  return system_log_.Flush(limit);
}

}  // namespace tolvan

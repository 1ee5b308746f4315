// CLogManager: the service's log writer. Entries go to TolvanLog.log in the setting
// folder, one whole record per entry in a single checked append; reports go to the system
// log under the ident "Orvantis_TolvanService" through a queue and a logging thread of
// their own, so no caller (above all no judging thread) ever waits on the system log.
//
// No error reaches the callers. An entry that cannot be written (after one retry 100 ms
// later) is reported to the system log, at most once a minute with the count of entries
// lost since the last report; a fragment of an earlier record cut off by a crash is
// reported the same way.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/system_log.h"
#include "service/log/log_writer.h"
#include "service/log/system_log_queue.h"

namespace tolvan {

inline constexpr std::string_view kSystemLogIdent = "Orvantis_TolvanService";

class CLogManager : public CLogWriter {
 public:
  // `system_log` null: the machine's syslog under kSystemLogIdent. `log_file` empty: the
  // name is built on every write from the setting folder, creating missing folders.
  explicit CLogManager(std::unique_ptr<platform::SystemLog> system_log = nullptr,
                       std::string log_file = {});
  ~CLogManager() override;

  void Log(std::string_view log_type, std::string_view log_text,
           const CWorkspaceAccess& details) override;
  void ReportEvent(uint32_t event_id, std::string_view text, int is_error) override;
  void ErrorLog(std::string_view text, std::string_view source_file, int line) override;

  // Entries that could not be written since the manager was built.
  uint64_t LostEntries() const;

  // Waits until the queued system-log reports are written (shutdown, tests).
  bool FlushSystemLog(std::chrono::milliseconds limit);

  // Time between two retries of an entry, and between two reports of lost entries.
  void SetRetryDelay(std::chrono::milliseconds delay) { retry_delay_ = delay; }
  void SetLossReportInterval(std::chrono::milliseconds interval) { loss_interval_ = interval; }

 private:
  std::string LogFilePath(std::string* error) const;
  void ReportLoss();  // REQUIRES: mutex_ held

  mutable std::recursive_mutex mutex_;
  SystemLogQueue system_log_;
  std::string log_file_;
  std::chrono::milliseconds retry_delay_{100};
  std::chrono::milliseconds loss_interval_{60000};
  uint64_t lost_ = 0;             // GUARDED_BY(mutex_)
  uint64_t lost_unreported_ = 0;  // GUARDED_BY(mutex_)
  std::chrono::steady_clock::time_point last_loss_report_{};  // GUARDED_BY(mutex_)
  bool loss_reported_ = false;    // GUARDED_BY(mutex_)
  std::string last_loss_reason_;  // GUARDED_BY(mutex_)
};

}  // namespace tolvan

// CLogManager: the service's log writer. Entries go to TolvanLog.log in the setting
// folder, one whole record per entry in a single checked append, through a bounded queue
// and a writer thread that also rotates the file by size (LogFileQueue); reports go to the
// system log under the ident "Orvantis_TolvanService" through a queue and a logging thread
// of their own. No caller — above all no judging thread — ever waits on the disk or the
// system log, sleeps or retries: Log only formats and queues.
//
// No error reaches the callers. An entry that cannot be written, or finds the queue full,
// is dropped and counted: the first loss of an outage is reported to the system log, and
// once an entry can be written again the count lost is reported there and recorded in the
// file. A fragment of an earlier record cut off by a crash is reported too.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/system_log.h"
#include "service/log/log_file_queue.h"
#include "service/log/log_writer.h"
#include "service/log/system_log_queue.h"

namespace tolvan {

inline constexpr std::string_view kSystemLogIdent = "Orvantis_TolvanService";

class CLogManager : public CLogWriter {
 public:
  // `system_log` null: the machine's syslog under kSystemLogIdent. `log_file` empty: the
  // name is built on every write from the setting folder, creating missing folders.
  explicit CLogManager(std::unique_ptr<platform::SystemLog> system_log = nullptr,
                       std::string log_file = {}, LogFileLimits limits = {});
  ~CLogManager() override;

  void Log(std::string_view log_type, std::string_view log_text,
           const CWorkspaceAccess& details) override;
  void ReportEvent(uint32_t event_id, std::string_view text, int is_error) override;
  void ErrorLog(std::string_view text, std::string_view source_file, int line) override;

  // Empties TolvanLog.log and removes its rotated files on the writer's thread, between two
  // entries, then writes the entry (log_type, log_text, details) as the new log's first.
  // Waits at most `limit`. 0, or -1 with *error naming the file and the reason.
  int EraseLog(std::string_view log_type, std::string_view log_text,
               const CWorkspaceAccess& details, std::chrono::milliseconds limit,
               std::string* error);

  // Entries lost since the manager was built: not written, or dropped from a full queue.
  uint64_t LostEntries() const;

  // Waits until the entries queued so far are handled, then the system-log reports
  // (shutdown, tests).
  bool Flush(std::chrono::milliseconds limit);
  bool FlushSystemLog(std::chrono::milliseconds limit);

 private:
  // Shared with the file writer's thread, which reports through it.
  std::shared_ptr<SystemLogQueue> system_log_;
  LogFileQueue file_;
};

}  // namespace tolvan

// The system log (syslog here): where the service reports its start, stop and failures
// for the administrator, with the event IDs the service uses.
//
// A write may block when the log's receiver is slow or stuck (and the receiver may itself
// be waiting for one of our verdicts), so callers that judge accesses never write here
// directly: they go through the service log's queue and its logging thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvan::platform {

// From least to most urgent; the journal and syslog map them to their own priorities.
enum class SystemLogSeverity { kInformation, kWarning, kError, kCritical };

// One report with fields a log that understands them (the journal) keeps apart, so an
// administrator can select on them ("journalctl TOLVAN_RULE=..."). Field names are upper
// case letters, digits and underscores; other logs get the message alone.
struct SystemLogEvent {
  SystemLogSeverity severity = SystemLogSeverity::kInformation;
  std::string message;     // the one line every log shows
  std::string message_id;  // 32 lower-case hex digits naming the kind of report, or empty
  std::vector<std::pair<std::string, std::string>> fields;
};

class SystemLog {
 public:
  virtual ~SystemLog() = default;
  // Writes one line (no line breaks) with the given severity. Failures are silent: the
  // system log is the last place a failure could be reported to.
  virtual void Write(SystemLogSeverity severity, std::string_view line) = 0;
  // Writes one report with its fields; a log without fields writes the message line.
  virtual void WriteEvent(const SystemLogEvent& event) { Write(event.severity, event.message); }
};

// The machine's syslog under `ident` (facility daemon, with the pid). Only one ident per
// process: syslog keeps a single identity for the whole process.
std::unique_ptr<SystemLog> OpenSystemLog(std::string_view ident);

}  // namespace tolvan::platform

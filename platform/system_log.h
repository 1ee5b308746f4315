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

namespace tolvan::platform {

enum class SystemLogSeverity { kInformation, kError };

class SystemLog {
 public:
  virtual ~SystemLog() = default;
  // Writes one line (no line breaks) with the given severity. Failures are silent: the
  // system log is the last place a failure could be reported to.
  virtual void Write(SystemLogSeverity severity, std::string_view line) = 0;
};

// The machine's syslog under `ident` (facility daemon, with the pid). Only one ident per
// process: syslog keeps a single identity for the whole process.
std::unique_ptr<SystemLog> OpenSystemLog(std::string_view ident);

}  // namespace tolvan::platform

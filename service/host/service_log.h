// The service program's system log: under systemd the journal alone (each report once, with
// its fields); otherwise syslog under the service's name and, when the service runs in the
// foreground, the same lines on standard error, so an operator sees what happens. The log manager writes its event reports here (through its queue); the host
// writes its notices (the audit of commands, the channels' notices) here directly.
#pragma once

#include <memory>
#include <mutex>
#include <string_view>

#include "platform/system_log.h"

namespace tolvan {

class EchoingSystemLog : public platform::SystemLog {
 public:
  EchoingSystemLog(std::unique_ptr<platform::SystemLog> inner, bool echo_to_stderr)
      : inner_(std::move(inner)), echo_(echo_to_stderr) {}
  void Write(platform::SystemLogSeverity severity, std::string_view line) override;
  void WriteEvent(const platform::SystemLogEvent& event) override;

 private:
  std::mutex mutex_;
  std::unique_ptr<platform::SystemLog> inner_;
  bool echo_;
};

// The machine's syslog under the service's name, echoed to standard error when asked.
std::unique_ptr<platform::SystemLog> OpenServiceSystemLog(bool echo_to_stderr);

}  // namespace tolvan

#include "service/host/service_log.h"

#include <cstdio>
#include <string>

#include "platform/journal.h"
#include "service/log/log_manager.h"

namespace tolvan {

void EchoingSystemLog::Write(platform::SystemLogSeverity severity, std::string_view line) {
  std::lock_guard<std::mutex> lock(mutex_);
  // One report is one line: line breaks of a text cannot forge a second record.
  std::string one(line);
  for (char& c : one) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  if (inner_) inner_->Write(severity, one);
  if (echo_) std::fprintf(stderr, "TolvanService: %s\n", one.c_str());
}

void EchoingSystemLog::WriteEvent(const platform::SystemLogEvent& event) {
  std::lock_guard<std::mutex> lock(mutex_);
  platform::SystemLogEvent one = event;
  for (char& c : one.message) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  if (inner_) inner_->WriteEvent(one);
  if (echo_) std::fprintf(stderr, "TolvanService: %s\n", one.message.c_str());
}

std::unique_ptr<platform::SystemLog> OpenServiceSystemLog(bool echo_to_stderr) {
  // Started by systemd: the journal alone, once per report, with its fields. Syslog as
  // well would put every report into the journal twice, and so would stderr.
  if (platform::RunningUnderJournal()) {
    return std::make_unique<EchoingSystemLog>(platform::OpenJournalLog(kSystemLogIdent), false);
  }
  return std::make_unique<EchoingSystemLog>(platform::OpenSystemLog(kSystemLogIdent), echo_to_stderr);
}

}  // namespace tolvan

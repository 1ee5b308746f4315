#include "service/host/service_log.h"

#include <syslog.h>

#include <cstdio>
#include <string>

namespace tolvan {

namespace {

// One report is one line: line breaks of a text cannot forge a second record.
std::string OneLine(std::string_view text) {
  std::string line(text);
  for (char& c : line) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  return line;
}

}  // namespace

SyslogServiceLog::SyslogServiceLog(bool echo_to_stderr) : echo_(echo_to_stderr) {
  openlog("Orvantis_TolvanService", LOG_PID, LOG_DAEMON);
}

SyslogServiceLog::~SyslogServiceLog() { closelog(); }

void SyslogServiceLog::ReportEvent(uint32_t event_id, std::string_view text, bool is_error) {
  char head[32];
  std::snprintf(head, sizeof(head), "EventID=0x%08X ", event_id);
  std::string line = head + OneLine(text);
  syslog(is_error ? LOG_ERR : LOG_INFO, "%s", line.c_str());
  if (echo_) std::fprintf(stderr, "TolvanService: %s\n", line.c_str());
}

void SyslogServiceLog::ErrorLog(std::string_view text, std::string_view source_file, int line) {
  ReportEvent(kEventIdError,
              std::string(text) + " (" + std::string(source_file) + ":" + std::to_string(line) + ")",
              true);
}

void SyslogServiceLog::Notice(std::string_view text) {
  std::string line = OneLine(text);
  syslog(LOG_INFO, "%s", line.c_str());
  if (echo_) std::fprintf(stderr, "TolvanService: %s\n", line.c_str());
}

}  // namespace tolvan

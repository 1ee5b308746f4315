/*
 * Implements SystemLog over the C syslog API. The constructor opens the log under one identity
 * kept for the process, and Write maps the four severities to syslog priorities. WriteEvent is
 * inherited, so fields are dropped.
 */
#include "platform/system_log.h"

#include <syslog.h>

#include <mutex>

namespace tolvan::platform {

namespace {

class Syslog final : public SystemLog {
 public:
  explicit Syslog(std::string_view ident) {
    // openlog keeps the pointer it is given: the text lives as long as the process.
    static std::mutex mutex;
    static std::string* identity = nullptr;
    std::lock_guard<std::mutex> lock(mutex);
    // Only the first ident is kept; later Syslog objects reuse it.
    if (identity == nullptr) identity = new std::string(ident);
    openlog(identity->c_str(), LOG_PID | LOG_NDELAY, LOG_DAEMON);
  }

  void Write(SystemLogSeverity severity, std::string_view line) override {
    int priority = severity == SystemLogSeverity::kCritical ? LOG_CRIT
                   : severity == SystemLogSeverity::kError  ? LOG_ERR
                   : severity == SystemLogSeverity::kWarning ? LOG_WARNING
                                                             : LOG_INFO;
    // "%.*s" bounds the output by the view's length, because a string_view need not end in NUL.
    syslog(priority, "%.*s", static_cast<int>(line.size()), line.data());
  }
};

}  // namespace

std::unique_ptr<SystemLog> OpenSystemLog(std::string_view ident) {
  return std::make_unique<Syslog>(ident);
}

}  // namespace tolvan::platform

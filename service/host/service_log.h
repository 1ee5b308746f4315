// ServiceLog: where the service host reports its start, stop and failures (the system log,
// with the service's event IDs and texts) and where the audit of commands and the channels'
// notices go. SyslogServiceLog writes to syslog under the service's name and, in the
// foreground, echoes to standard error so an operator sees what happens.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tolvan {

inline constexpr uint32_t kEventIdServiceStarted = 0;
inline constexpr uint32_t kEventIdServiceStopped = 1;
inline constexpr uint32_t kEventIdStartError = 0xC0000080;
inline constexpr uint32_t kEventIdError = 0xC0000081;
inline constexpr std::string_view kTextServiceStarted = "Tolvan サービスを起動しました";
inline constexpr std::string_view kTextServiceStopped = "Tolvan サービスを停止しました";
inline constexpr std::string_view kTextUiStartError = "サービスの初期化に失敗しました";
inline constexpr std::string_view kTextScannerStartError = "スキャナの初期化に失敗しました。";

class ServiceLog {
 public:
  virtual void ReportEvent(uint32_t event_id, std::string_view text, bool is_error) = 0;
  virtual void ErrorLog(std::string_view text, std::string_view source_file, int line) = 0;
  // Audit records and notices (information).
  virtual void Notice(std::string_view text) = 0;
  virtual ~ServiceLog() = default;
};

class SyslogServiceLog : public ServiceLog {
 public:
  explicit SyslogServiceLog(bool echo_to_stderr);
  ~SyslogServiceLog() override;
  void ReportEvent(uint32_t event_id, std::string_view text, bool is_error) override;
  void ErrorLog(std::string_view text, std::string_view source_file, int line) override;
  void Notice(std::string_view text) override;

 private:
  bool echo_;
};

}  // namespace tolvan

// The two exceptions of the scanner. CScannerException ends a scanner start: its message
// is what the service host reports, with the module and line that raised it.
// CScannerThreadException ends the judging of one request, which is then allowed.
#pragma once

#include <stdexcept>
#include <string>

namespace tolvan {

class CScannerException : public std::runtime_error {
 public:
  CScannerException(std::string message, std::string module, int line)
      : std::runtime_error(message), module_(std::move(module)), line_(line) {}

  const std::string& module() const { return module_; }
  int line() const { return line_; }

 private:
  std::string module_;
  int line_;
};

class CScannerThreadException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Module names the start-up failures carry.
inline constexpr const char* kModuleScanner = "Scanner";
inline constexpr const char* kModuleDriverManager = "ScannerDriverManager";
inline constexpr const char* kModuleThreadManager = "ScannerThreadManager";

// Texts of the start-up failures of the driver link.
// Added to the failure of a restart that went back to the setting it ran with.
inline constexpr const char* kTextPreviousSettingKept =
    "; protection goes on with the previous setting";
inline constexpr const char* kTextDriverLoadFailed = "ドライバのロードに失敗しました";
inline constexpr const char* kTextDriverConnectFailed = "ドライバとの通信確立に失敗しました";
inline constexpr const char* kTextThreadStartFailed = "スキャンスレッドの起動に失敗しました";
inline constexpr const char* kTextDriverVersionMismatch =
    "デバイスドライバに異状があるか、バージョンが一致しません。再インストールしてください。";

}  // namespace tolvan

// One request as a scanner thread judges it: the filter's message, copied whole, the
// facts of the requesting process, and the target path in the form the rules use (a POSIX
// or Win32 file path, or "HKLM\..." / "HKU\..." + value name).
//
// One object per scanner thread, reused for every request: after the first requests its
// texts have their storage and loading allocates nothing.
#pragma once

#include <cstdint>
#include <string>

#include "driver/core/port_messages.h"
#include "platform/process_info.h"
#include "service/scanner/nt_path_converter.h"
#include "service/scanner/scanner_process_info.h"

namespace tolvan {

class CScannerAccessCheckRequest {
 public:
  enum class LoadResult {
    kLoaded,
    kInvalid,      // the message is malformed: allow it unjudged and log the error
    kNoProcess,    // the process facts cannot be read
    kNoPath,       // the path converts to nothing
  };

  CScannerAccessCheckRequest();

  // Checks and copies `message`, loads the facts of its process and converts its path.
  // On anything but kLoaded, `error` says what failed (the texts the thread logs).
  LoadResult Load(const ScanRequest& message, platform::ProcessFactSource& processes,
                  CNtPathConverter& converter, std::string* error);

  const ScanRequest& message() const { return message_; }
  CScannerProcessInfo& process() { return process_; }
  const CScannerProcessInfo& process() const { return process_; }
  const std::string& target_path() const { return target_path_; }

  // For tests and tools that build a request by hand: sets the message and the target
  // path without reading the process (the caller sets process() itself).
  void SetForTest(const ScanRequest& message, std::string_view target_path);

 private:
  ScanRequest message_;
  CScannerProcessInfo process_;
  std::string target_path_;
  std::string path_buffer_;
};

// Why `message` cannot be judged (size, event type, a length past its field, a NUL inside
// the path), or empty when it can.
std::string ValidateScanRequest(const ScanRequest& message);

}  // namespace tolvan

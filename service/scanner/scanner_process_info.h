// What the judges know about the process behind one request: its identity, the program
// it runs (the path every list is compared with), its user, whether it is a kernel thread
// or a service, and whether a verdict about it may be remembered by the filter.
//
// One object per scanner thread, reloaded for every request, so its texts keep their
// storage. Facts come from a platform::ProcessFactSource.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/process_info.h"
#include "service/scanner/nt_path_converter.h"

namespace tolvan {

// The uid of a process whose facts were not read.
inline constexpr uint32_t kUnknownProcessUid = 0xFFFFFFFFu;

class CScannerProcessInfo {
 public:
  CScannerProcessInfo() = default;

  // Reads the facts of `pid` (thread `tid`, 0 = none). Returns 0, or -1 when the process
  // cannot be read or its program cannot be named. A kernel thread loads as system with
  // no image. A program whose file has been deleted or replaced loads with the kernel's
  // text for it and is not cacheable: whatever is decided about it must be asked again.
  int Load(uint32_t pid, uint32_t tid, platform::ProcessFactSource& source,
           CNtPathConverter& converter);

  // Judges a program other than the process's own (a program named in registry data):
  // the verdict then concerns that program and must not be remembered for the process.
  void ReplaceImagePath(std::string_view path);

  bool ProcessIsRunning(platform::ProcessFactSource& source) const;
  void Terminate(platform::ProcessFactSource& source) const;

  uint32_t pid() const { return identity_.pid; }
  const platform::ProcessIdentity& identity() const { return identity_; }
  const std::string& image_path() const { return image_path_; }
  const std::string& user() const { return user_; }
  // The effective uid; kUnknownProcessUid until the facts are read.
  uint32_t uid() const { return uid_; }
  void SetUid(uint32_t uid) { uid_ = uid; }
  bool is_system() const { return is_system_; }
  bool is_service() const { return is_service_; }
  bool cacheable() const { return cacheable_; }

  // For tests and for callers that gathered the facts elsewhere.
  void Set(const platform::ProcessIdentity& identity, std::string_view image_path,
           std::string_view user, bool is_system, bool is_service, bool cacheable);

 private:
  platform::ProcessIdentity identity_;
  std::string image_path_;
  std::string user_;
  uint32_t uid_ = kUnknownProcessUid;
  bool is_system_ = false;
  bool is_service_ = false;
  bool cacheable_ = false;
  platform::ProcessFacts facts_;  // reading buffer, kept for its storage
};

}  // namespace tolvan

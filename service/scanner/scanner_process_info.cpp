/*
 * Fills in the judges' view of one process, from a fact source and a path converter. Load clears
 * every field before reading, so a failed read never leaves facts from the thread's previous
 * request. ReplaceImagePath and Set overwrite fields afterwards. ProcessIsRunning and Terminate
 * skip the fact source for kernel threads.
 */
#include "service/scanner/scanner_process_info.h"

namespace tolvan {

int CScannerProcessInfo::Load(uint32_t pid, uint32_t tid, platform::ProcessFactSource& source,
                              CNtPathConverter& converter) {
  // The pid is set before the read, so pid() still names the process when Load returns -1.
  identity_ = {pid, 0};
  image_path_.clear();
  user_.clear();
  uid_ = kUnknownProcessUid;
  is_system_ = false;
  is_service_ = false;
  // Starts true so that the kernel-thread return below leaves a kernel thread cacheable.
  cacheable_ = true;
  if (source.Read(pid, tid, &facts_) != 0) return -1;
  identity_ = facts_.identity;
  user_.assign(facts_.user);
  uid_ = facts_.effective_uid;
  // A kernel thread returns before any path conversion, so its image_path_ stays empty and it
  // still succeeds.
  if (facts_.is_kernel_thread) {
    is_system_ = true;
    return 0;
  }
  if (!converter.DriverPathToAPIPath(facts_.image_path, &image_path_)) return -1;
  if (image_path_.empty()) return -1;
  // A deleted or replaced program file reports image_known false, so no verdict about it is
  // cached.
  cacheable_ = facts_.image_known;
  is_service_ = facts_.is_service;
  return 0;
}

void CScannerProcessInfo::ReplaceImagePath(std::string_view path) {
  image_path_.assign(path);
  cacheable_ = false;
}

// A kernel thread counts as running without asking the source.
bool CScannerProcessInfo::ProcessIsRunning(platform::ProcessFactSource& source) const {
  return is_system_ || source.IsRunning(identity_);
}

void CScannerProcessInfo::Terminate(platform::ProcessFactSource& source) const {
  if (!is_system_) source.Terminate(identity_);
}

void CScannerProcessInfo::Set(const platform::ProcessIdentity& identity,
                              std::string_view image_path, std::string_view user,
                              bool is_system, bool is_service, bool cacheable) {
  identity_ = identity;
  image_path_.assign(image_path);
  user_.assign(user);
  is_system_ = is_system;
  is_service_ = is_service;
  cacheable_ = cacheable;
}

}  // namespace tolvan

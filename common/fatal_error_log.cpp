#include "common/fatal_error_log.h"

#include <mutex>

#include "platform/atomic_file.h"
#include "platform/folders.h"

namespace tolvan {
namespace {

std::mutex& ReportLock() {
  static std::mutex lock;
  return lock;
}

// Guarded by ReportLock().
std::string& FolderOverride() {
  static std::string folder;
  return folder;
}

std::string FolderLocked() {
  const std::string& folder = FolderOverride();
  return folder.empty() ? platform::ProgramFolder() : folder;
}

}  // namespace

std::string FatalErrorFolder() {
  std::lock_guard<std::mutex> hold(ReportLock());
  return FolderLocked();
}

std::string FatalErrorLogPath() { return FatalErrorFolder() + kFatalErrorLogName; }

void SetFatalErrorFolder(const std::string& folder) {
  std::lock_guard<std::mutex> hold(ReportLock());
  FolderOverride() = platform::WithTrailingSlash(folder);
}

int WriteFatalError(const std::string& type_name, const std::string& message) {
  std::lock_guard<std::mutex> hold(ReportLock());
  std::string folder = FolderLocked();
  if (folder.empty()) return -1;  // the program's own path is unreadable
  // Written beside the old file and renamed over it: whatever sits under the name (a
  // symbolic link, a FIFO) is replaced, never opened, and a reader sees the old report or
  // the whole new one.
  return platform::WriteFileAtomically(folder + kFatalErrorLogName,
                                       type_name + " : " + message + "\n", nullptr);
}

}  // namespace tolvan

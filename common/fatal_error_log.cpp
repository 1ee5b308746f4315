#include "common/fatal_error_log.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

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

int WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    done += static_cast<size_t>(n);
  }
  return 0;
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
  std::string path = folder + kFatalErrorLogName;
  // O_NONBLOCK: a FIFO planted under the name must not hang the reporting thread; only a
  // regular file is written.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                0644);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  int result = WriteAll(fd, type_name + " : " + message + "\n");
  if (close(fd) != 0) result = -1;
  return result;
}

}  // namespace tolvan

#include "editor/logview/log_file_delete.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "service/log/log_file_queue.h"

namespace tolvan::logview {

namespace {

constexpr int kDeleteTries = 5;
constexpr auto kDeleteWait = std::chrono::milliseconds(50);

// 0, or the errno of the last failed try (ENOENT counts as done). Only a busy file is
// tried again: a refusal (no permission, a read-only filesystem) stays one, and waiting on
// it for each of a hundred rotated files would freeze the window for seconds.
int UnlinkWithTries(const std::string& path) {
  int err = 0;
  for (int attempt = 0; attempt < kDeleteTries; ++attempt) {
    if (unlink(path.c_str()) == 0 || errno == ENOENT) return 0;
    err = errno;
    if (err != EBUSY && err != EINTR && err != EAGAIN) break;
    std::this_thread::sleep_for(kDeleteWait);
  }
  return err;
}

}  // namespace

int DeleteLogFiles(const std::string& log_file, std::string* reasons) {
  std::string report;
  for (int n = kMaxKeptLogFiles; n >= 0; --n) {
    std::string path = n == 0 ? log_file : log_file + "." + std::to_string(n);
    if (n > 0 && access(path.c_str(), F_OK) != 0) continue;
    int err = UnlinkWithTries(path);
    if (err != 0) report += path + ": " + std::strerror(err) + "\r\n";
  }
  if (report.empty()) return 0;
  if (reasons != nullptr) *reasons = report;
  return -1;
}

}  // namespace tolvan::logview

#include "editor/logview/log_manager.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "editor/logview/log_file_reader.h"
#include "platform/folders.h"
#include "service/log/log_record.h"

namespace tolvan::logview {

namespace {

constexpr int kDeleteTries = 5;
constexpr auto kDeleteWait = std::chrono::milliseconds(50);
// The service keeps at most 100 rotated files.
constexpr int kMaxRotated = 100;

// 0, or the errno of the last failed try (ENOENT counts as done).
int UnlinkWithTries(const std::string& path) {
  int err = 0;
  for (int attempt = 0; attempt < kDeleteTries; ++attempt) {
    if (unlink(path.c_str()) == 0 || errno == ENOENT) return 0;
    err = errno;
    std::this_thread::sleep_for(kDeleteWait);
  }
  return err;
}

}  // namespace

CLogManager::CLogManager(std::string log_file) : log_file_(std::move(log_file)) {
  if (log_file_.empty()) log_file_ = platform::SettingFolder() + std::string(kLogFileName);
}

int CLogManager::Read(std::vector<LogEntry>& list, int skip, int wanted, std::string* error) {
  std::lock_guard<std::mutex> hold(lock_);
  list.clear();
  CLogFileReader reader;
  switch (reader.Open(log_file_)) {
    case CLogFileReader::OpenResult::kMissing:
      return 0;
    case CLogFileReader::OpenResult::kFailed:
      if (error != nullptr) *error = reader.error();
      return -1;
    case CLogFileReader::OpenResult::kOpened:
      break;
  }
  std::string record;
  int skipped = 0;
  while (static_cast<int>(list.size()) < wanted && reader.NextEntry(record)) {
    std::optional<LogEntry> entry = ParseLogEntry(record);
    if (!entry) continue;
    if (skipped < skip) {
      ++skipped;
      continue;
    }
    list.push_back(std::move(*entry));
  }
  if (!reader.error().empty()) {
    if (error != nullptr) *error = reader.error();
    return -1;
  }
  return static_cast<int>(list.size());
}

int CLogManager::Delete(std::string* error) {
  std::lock_guard<std::mutex> hold(lock_);
  std::string report;
  // The oldest first, so that a failure part way leaves the newest entries, not a gap.
  for (int n = kMaxRotated; n >= 0; --n) {
    std::string path = n == 0 ? log_file_ : log_file_ + "." + std::to_string(n);
    if (n > 0 && access(path.c_str(), F_OK) != 0) continue;
    int err = UnlinkWithTries(path);
    if (err != 0) report += path + ": " + std::strerror(err) + "\r\n";
  }
  if (report.empty()) return 0;
  if (error != nullptr) *error = report;
  return -1;
}

}  // namespace tolvan::logview

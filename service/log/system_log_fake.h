// A system log for tests: records every line with its severity, and can be held stuck
// inside a write the way a hung log receiver holds a writer.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/system_log.h"

namespace tolvan {

struct SystemLogRecord {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<platform::SystemLogSeverity, std::string>> lines;
  bool stuck = false;
  bool inside = false;

  std::vector<std::pair<platform::SystemLogSeverity, std::string>> Lines() {
    std::lock_guard<std::mutex> lock(mutex);
    return lines;
  }
  void SetStuck(bool value) {
    std::lock_guard<std::mutex> lock(mutex);
    stuck = value;
    changed.notify_all();
  }
  void WaitInside() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return inside; });
  }
};

class FakeSystemLog : public platform::SystemLog {
 public:
  explicit FakeSystemLog(std::shared_ptr<SystemLogRecord> record) : record_(std::move(record)) {}
  void Write(platform::SystemLogSeverity severity, std::string_view line) override {
    std::unique_lock<std::mutex> lock(record_->mutex);
    record_->inside = true;
    record_->changed.notify_all();
    record_->changed.wait(lock, [&] { return !record_->stuck; });
    record_->inside = false;
    record_->lines.emplace_back(severity, std::string(line));
  }

 private:
  std::shared_ptr<SystemLogRecord> record_;
};

}  // namespace tolvan

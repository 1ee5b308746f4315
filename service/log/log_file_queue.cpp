#include "service/log/log_file_queue.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/append_file.h"
#include "service/log/log_record.h"

namespace tolvan {

namespace {
// How long the destructor lets the writer finish what is queued.
constexpr std::chrono::milliseconds kShutdownWait{2000};

// Moves path.(k-1) to path.k for k = keep..2, then path to path.1; the oldest goes.
bool Rotate(const std::string& path, int keep, std::string* error) {
  for (int k = keep; k >= 1; --k) {
    std::string from = k == 1 ? path : path + "." + std::to_string(k - 1);
    std::string to = path + "." + std::to_string(k);
    if (std::rename(from.c_str(), to.c_str()) != 0 && errno != ENOENT) {
      *error = "cannot rotate " + from + " to " + to + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

// Removes path.keep ... path.1 (the oldest first, so a failure part way leaves the newest
// records), then cuts `path` to nothing in place: its owner and mode (an administrator may
// have narrowed who reads it) stay. A missing file counts as erased.
bool EraseFiles(const std::string& path, int keep, std::string* error) {
  for (int k = std::max(keep, kMaxKeptLogFiles); k >= 1; --k) {
    std::string rotated = path + "." + std::to_string(k);
    if (unlink(rotated.c_str()) != 0 && errno != ENOENT) {
      *error = "cannot delete " + rotated + ": " + std::strerror(errno);
      return false;
    }
  }
  int fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return true;
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st{};
  std::string why;
  if (fstat(fd, &st) != 0) {
    why = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    why = "not a regular file";
  } else if (ftruncate(fd, 0) != 0) {
    why = std::strerror(errno);
  }
  bool done = why.empty();
  if (!done) *error = "cannot empty " + path + ": " + why;
  close(fd);
  return done;
}

// An erase waiting for the writer; its fields are guarded by the queue's mutex.
struct EraseTicket {
  bool done = false;
  int status = -1;
  std::string error;
};

// What the writer takes from the queue: a record, or an erase followed by its record.
struct QueueItem {
  std::string record;
  std::shared_ptr<EraseTicket> erase;
};
}  // namespace

struct LogFileQueue::State {
  Sinks sinks;
  LogFileLimits limits;

  std::mutex mutex;
  std::condition_variable wake;      // a record was posted, or stop was asked
  std::condition_variable progress;  // the writer finished a batch
  std::deque<QueueItem> records;     // GUARDED_BY(mutex)
  uint64_t posted = 0;               // GUARDED_BY(mutex)
  uint64_t handled = 0;              // GUARDED_BY(mutex)
  uint64_t dropped = 0;              // GUARDED_BY(mutex): queue full
  uint64_t dropped_taken = 0;        // GUARDED_BY(mutex): of those, counted by the writer
  uint64_t failed = 0;               // GUARDED_BY(mutex): not written
  bool stop = false;
  bool finished = false;

  // Writer thread only.
  uint64_t lost_since_written = 0;
  bool outage_reported = false;
  std::string last_reason;

  void Lose(uint64_t count, const std::string& reason) {
    lost_since_written += count;
    if (!reason.empty()) last_reason = reason;
    if (!outage_reported) {
      outage_reported = true;
      if (sinks.report) sinks.report("event log records are being lost (" + last_reason + ")");
    }
  }

  // Appends one record, rotating first when it would take the file past the limit.
  bool Write(const std::string& record, std::string* error) {
    std::string path = sinks.path(error);
    if (path.empty()) return false;
    struct stat st{};
    if (stat(path.c_str(), &st) == 0 && st.st_size > 0 &&
        static_cast<uint64_t>(st.st_size) + record.size() > limits.max_bytes &&
        !Rotate(path, limits.keep_files, error)) {
      return false;
    }
    platform::AppendResult result = platform::AppendRecord(path, record, kLogEntryHeader, kLogEntryEnd);
    if (result.repaired != 0 && sinks.report) {
      sinks.report("cut " + std::to_string(result.repaired) +
                   " bytes of an incomplete record from the end of " + path);
    }
    if (result.status != 0) *error = result.error;
    return result.status == 0;
  }

  void WriteOne(const std::string& record) {
    std::string error;
    if (!Write(record, &error)) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        ++failed;
      }
      Lose(1, error);
      return;
    }
    if (lost_since_written == 0) return;
    // Space is back: say how much was lost, in the system log and in the file itself.
    const std::string text = "event log records lost: " + std::to_string(lost_since_written) +
                             " (" + last_reason + ")";
    lost_since_written = 0;
    outage_reported = false;
    if (sinks.report) sinks.report(text);
    if (sinks.loss_record) {
      std::string ignored;
      if (!Write(sinks.loss_record(text), &ignored)) Lose(1, ignored);
    }
  }

  void EraseNow(const QueueItem& item) {
    std::string error;
    std::string path = sinks.path(&error);
    bool erased = !path.empty() && EraseFiles(path, limits.keep_files, &error);
    if (erased && !item.record.empty()) WriteOne(item.record);
    {
      std::lock_guard<std::mutex> lock(mutex);
      item.erase->done = true;
      item.erase->status = erased ? 0 : -1;
      item.erase->error = error;
    }
    progress.notify_all();
  }

  void Run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      wake.wait(lock, [&] { return stop || !records.empty(); });
      if (records.empty() && stop) break;
      std::deque<QueueItem> batch;
      batch.swap(records);
      uint64_t drops = dropped - dropped_taken;
      dropped_taken = dropped;
      lock.unlock();
      // The disk may be slow or full: nothing a poster needs is held meanwhile.
      if (drops != 0) Lose(drops, "the queue of records to write was full");
      for (const QueueItem& item : batch) {
        if (item.erase) {
          EraseNow(item);
        } else {
          WriteOne(item.record);
        }
      }
      lock.lock();
      handled += batch.size();
      progress.notify_all();
    }
    finished = true;
    progress.notify_all();
  }
};

LogFileQueue::LogFileQueue(Sinks sinks, LogFileLimits limits) : state_(std::make_shared<State>()) {
  state_->sinks = std::move(sinks);
  if (limits.keep_files < 1) limits.keep_files = 1;
  if (limits.queue_records == 0) limits.queue_records = 1;
  state_->limits = limits;
  std::thread([state = state_] { state->Run(); }).detach();
}

LogFileQueue::~LogFileQueue() {
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->stop = true;
  state_->wake.notify_all();
  // The thread owns a share of the state, so leaving it behind is safe.
  state_->progress.wait_for(lock, kShutdownWait, [&] { return state_->finished; });
}

bool LogFileQueue::Post(std::string record) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->records.size() >= state_->limits.queue_records) {
    ++state_->dropped;
    return false;
  }
  state_->records.push_back(QueueItem{std::move(record), nullptr});
  ++state_->posted;
  state_->wake.notify_one();
  return true;
}

uint64_t LogFileQueue::Lost() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->dropped + state_->failed;
}

bool LogFileQueue::Flush(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  const uint64_t target = state_->posted;
  return state_->progress.wait_for(lock, limit, [&] { return state_->handled >= target; });
}

int LogFileQueue::Erase(std::string first_record, std::chrono::milliseconds limit,
                        std::string* error) {
  auto ticket = std::make_shared<EraseTicket>();
  std::unique_lock<std::mutex> lock(state_->mutex);
  // Past the bound on purpose: an erase is one item, asked for by an administrator.
  state_->records.push_back(QueueItem{std::move(first_record), ticket});
  ++state_->posted;
  state_->wake.notify_one();
  if (!state_->progress.wait_for(lock, limit, [&] { return ticket->done; })) {
    if (error != nullptr) {
      *error = "the log writer did not get to the deletion in time; it deletes the log when "
               "it does";
    }
    return -1;
  }
  if (ticket->status != 0 && error != nullptr) *error = ticket->error;
  return ticket->status;
}

LogFileLimits LogFileLimitsFromEnvironment() {
  LogFileLimits limits;
  auto number = [](const char* name, long long low, long long high, long long* out) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return;
    char* end = nullptr;
    errno = 0;
    long long value = std::strtoll(text, &end, 10);
    if (errno == 0 && *end == '\0' && value >= low && value <= high) *out = value;
  };
  long long max_bytes = static_cast<long long>(limits.max_bytes);
  long long keep = limits.keep_files;
  number("TOLVAN_LOG_MAX_BYTES", 4096, 1ll << 40, &max_bytes);
  number("TOLVAN_LOG_KEEP_FILES", 1, kMaxKeptLogFiles, &keep);
  limits.max_bytes = static_cast<uint64_t>(max_bytes);
  limits.keep_files = static_cast<int>(keep);
  return limits;
}

}  // namespace tolvan

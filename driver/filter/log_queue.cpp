/*
 * Keeps log writes off the caller's thread. PostAt appends a priority and a line to a bounded
 * deque under mu_ and wakes the thread that Run drives. Run swaps out the whole queue, formats it
 * into one buffer and writes that buffer to fd_ outside the lock, so posters wait only for the
 * swap. Stop sets stop_ and joins, and Run returns once a pass that saw stop_ finds the queue
 * empty.
 */
#include "driver/filter/log_queue.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

namespace tolvan {

namespace {
constexpr int kInfoPriority = 6;  // LOG_INFO
}  // namespace

LogQueue::LogQueue(int fd, size_t capacity) : fd_(fd), capacity_(capacity) {}

LogQueue::~LogQueue() { Stop(); }

// Blocks until the new thread has stored tid_, so thread_id() is already set when Start returns.
void LogQueue::Start() {
  std::mutex started_mu;
  std::condition_variable started;
  bool ready = false;
  thread_ = std::thread([&] {
    {
      std::lock_guard<std::mutex> lock(started_mu);
      tid_ = gettid();
      ready = true;
    }
    started.notify_one();
    Run();
  });
  std::unique_lock<std::mutex> lock(started_mu);
  started.wait(lock, [&] { return ready; });
}

void LogQueue::Stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  cv_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void LogQueue::Post(std::string line) { PostAt(kInfoPriority, std::move(line)); }

void LogQueue::PostAt(int priority, std::string line) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (lines_.size() >= capacity_) {
      ++dropped_;
      ++dropped_total_;
      return;
    }
    lines_.emplace_back(priority, std::move(line));
  }
  cv_.notify_one();
}

// vsnprintf truncates longer output to 1023 characters plus the terminating NUL.
void LogQueue::Postf(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  Post(text);
}

uint64_t LogQueue::dropped() const {
  std::lock_guard<std::mutex> lock(mu_);
  return dropped_total_;
}

void LogQueue::Run() {
  for (;;) {
    std::deque<std::pair<int, std::string>> batch;
    uint64_t dropped = 0;
    bool stop = false;
    {
      std::unique_lock<std::mutex> lock(mu_);
      cv_.wait(lock, [&] { return stop_ || !lines_.empty(); });
      batch.swap(lines_);
      // dropped_ is reset with each batch, so each notice reports only the drops since the last
      // write. dropped_total_ keeps growing for dropped().
      dropped = dropped_;
      dropped_ = 0;
      stop = stop_;
    }
    std::string out;
    for (const auto& [priority, line] : batch) {
      if (prefixes_) out += "<" + std::to_string(priority) + ">";
      out += "TolvanFilter: ";
      out += line;
      out += '\n';
    }
    // The drop notice comes after the batch's lines, at priority 4, the syslog warning level.
    if (dropped != 0)
      out += std::string(prefixes_ ? "<4>" : "") + "TolvanFilter: " + std::to_string(dropped) +
             " log lines were dropped because the log could not keep up\n";
    size_t done = 0;
    // Partial writes are resumed from where they stopped and EINTR is retried. Any other error, or
    // a write of zero bytes, gives up on the rest of this batch.
    while (done < out.size()) {
      ssize_t n = write(fd_, out.data() + done, out.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // nowhere to write: the lines are lost, the daemon goes on
      done += static_cast<size_t>(n);
    }
    // Lines posted after this batch was taken are written on one more pass before the thread
    // returns.
    if (stop) {
      std::lock_guard<std::mutex> lock(mu_);
      if (lines_.empty()) return;
    }
  }
}

}  // namespace tolvan

#include "service/log/system_log_queue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "service/log/event_report.h"
#include "service/log/log_writer.h"

namespace tolvan {

namespace {
// How long the destructor lets the logging thread write what is left.
constexpr std::chrono::milliseconds kShutdownWait{2000};
}  // namespace

struct SystemLogQueue::State {
  std::unique_ptr<platform::SystemLog> sink;
  size_t capacity = 0;

  std::mutex mutex;
  std::condition_variable wake;       // a line was posted, or stop was asked
  std::condition_variable progress;   // the thread wrote a batch
  std::deque<std::pair<platform::SystemLogSeverity, std::string>> lines;
  uint64_t posted = 0;   // lines accepted into the queue
  uint64_t written = 0;  // of those, handed to the sink
  uint64_t dropped = 0;
  uint64_t dropped_reported = 0;
  bool writing = false;  // a batch is out of the lock, on its way to the sink
  bool stop = false;
  bool finished = false;

  void Run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      wake.wait(lock, [&] { return stop || !lines.empty() || dropped != dropped_reported; });
      if (lines.empty() && dropped == dropped_reported && stop) break;
      std::deque<std::pair<platform::SystemLogSeverity, std::string>> batch;
      batch.swap(lines);
      uint64_t drops = dropped - dropped_reported;
      dropped_reported = dropped;
      writing = true;
      lock.unlock();
      // The sink may block: nothing the posters need is held meanwhile.
      for (const auto& [severity, line] : batch) sink->Write(severity, line);
      if (drops != 0) sink->Write(platform::SystemLogSeverity::kError, DroppedLinesReport(drops));
      lock.lock();
      written += batch.size();
      writing = false;
      progress.notify_all();
    }
    finished = true;
    progress.notify_all();
  }
};

std::string DroppedLinesReport(uint64_t count) {
  return FormatEventLine(kEventError, "system log queue full: " + std::to_string(count) +
                                          " line(s) dropped");
}

SystemLogQueue::SystemLogQueue(std::unique_ptr<platform::SystemLog> sink, size_t capacity)
    : state_(std::make_shared<State>()) {
  state_->sink = std::move(sink);
  state_->capacity = capacity == 0 ? 1 : capacity;
  std::thread([state = state_] { state->Run(); }).detach();
}

SystemLogQueue::~SystemLogQueue() {
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->stop = true;
  state_->wake.notify_all();
  // The thread owns a share of the state, so leaving it behind is safe.
  state_->progress.wait_for(lock, kShutdownWait, [&] { return state_->finished; });
}

bool SystemLogQueue::Post(platform::SystemLogSeverity severity, std::string_view line) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->lines.size() >= state_->capacity) {
    ++state_->dropped;
    return false;
  }
  state_->lines.emplace_back(severity, std::string(line));
  ++state_->posted;
  state_->wake.notify_one();
  return true;
}

uint64_t SystemLogQueue::Dropped() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->dropped;
}

bool SystemLogQueue::Flush(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  uint64_t target = state_->posted;
  return state_->progress.wait_for(lock, limit, [&] {
    return state_->written >= target && state_->lines.empty() && !state_->writing &&
           state_->dropped == state_->dropped_reported;
  });
}

}  // namespace tolvan

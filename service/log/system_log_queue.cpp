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
  std::deque<platform::SystemLogEvent> lines;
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
      std::deque<platform::SystemLogEvent> batch;
      batch.swap(lines);
      uint64_t drops = dropped - dropped_reported;
      dropped_reported = dropped;
      writing = true;
      lock.unlock();
      // The sink may block: nothing the posters need is held meanwhile.
      for (const platform::SystemLogEvent& event : batch) {
        // A plain line keeps going through Write, so a sink that knows no fields (or
        // overrides only Write) sees exactly what it always saw.
        if (event.fields.empty() && event.message_id.empty())
          sink->Write(event.severity, event.message);
        else
          sink->WriteEvent(event);
      }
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
  platform::SystemLogEvent event;
  event.severity = severity;
  event.message = std::string(line);
  return PostEvent(std::move(event));
}

bool SystemLogQueue::PostEvent(platform::SystemLogEvent event) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->lines.size() >= state_->capacity) {
    ++state_->dropped;
    return false;
  }
  state_->lines.push_back(std::move(event));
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

// SystemLogQueue: hands system-log lines to a logging thread of its own, so that no thread
// that judges accesses ever waits on the system log. The log's receiver may itself be
// waiting for one of our verdicts; a synchronous write could then deadlock the service.
//
// The queue is bounded. A line posted while it is full is dropped and counted; the logging
// thread reports the count as soon as it can write again, so a loss is never silent.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/system_log.h"

namespace tolvan {

inline constexpr size_t kSystemLogQueueCapacity = 1024;

class SystemLogQueue {
 public:
  // Starts the logging thread, which writes to `sink`.
  explicit SystemLogQueue(std::unique_ptr<platform::SystemLog> sink,
                          size_t capacity = kSystemLogQueueCapacity);
  // Lets the thread write what is queued, waiting a bounded time for it; a thread stuck in
  // the system log is left behind (it owns everything it still uses).
  ~SystemLogQueue();

  SystemLogQueue(const SystemLogQueue&) = delete;
  SystemLogQueue& operator=(const SystemLogQueue&) = delete;

  // Queues one line. Never waits on the system log: false when the line was dropped.
  bool Post(platform::SystemLogSeverity severity, std::string_view line);
  // Queues one report with its fields (for the journal), on the same terms.
  bool PostEvent(platform::SystemLogEvent event);

  // Lines dropped so far because the queue was full.
  uint64_t Dropped() const;

  // Waits until every line queued before the call (and any drop report due) has been
  // written, at most `limit`. True when it has.
  bool Flush(std::chrono::milliseconds limit);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The text of the report of `count` dropped lines.
std::string DroppedLinesReport(uint64_t count);

}  // namespace tolvan

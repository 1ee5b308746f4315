// The service's notice connection to TolvanFilter: a thread of its own connects to the
// port in the notice role, turns every notice (a protected file deleted, truncated or
// changed in its attributes) into an event-log record through the rate limit, and connects
// again whenever the filter goes away and comes back (a restart of the scanner, a crash).
// It shares nothing with the scanner: a filter that is missing or slow never holds up a
// scanner start or a verdict, and the scanner never waits for this thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "service/log/log_writer.h"
#include "service/scanner/notice_rate_limit.h"

namespace tolvan {

struct NoticeListenerOptions {
  std::string runtime_dir;     // the port's folder, trailing '/'
  uint32_t burst = 100;        // records at once …
  uint32_t per_second = 5;     // … then per second
  int poll_ms = 250;           // how soon a stop or a dropped count is noticed
};

class NoticeListener {
 public:
  NoticeListener(CLogWriter* log, NoticeListenerOptions options);
  ~NoticeListener();
  NoticeListener(const NoticeListener&) = delete;
  NoticeListener& operator=(const NoticeListener&) = delete;

  // Starts the thread (once); Stop ends it within about poll_ms and writes a pending
  // dropped count.
  void Start();
  void Stop();

  // Connections made so far (tests).
  uint64_t connections() const { return connections_.load(); }

 private:
  void Run();

  CLogWriter* log_;
  NoticeListenerOptions options_;
  NoticeRateLimit limit_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> connections_{0};
  std::thread thread_;
};

}  // namespace tolvan

// Log lines of TolvanFilter, written by a thread of their own.
//
// The event loop must never wait on the log's receiver: journald, rsyslog or whatever reads
// our stderr may itself be opening a marked file and waiting for our verdict. So Post()
// never blocks: lines go into a bounded queue, a logging thread writes them, and when the
// queue is full a line is counted and dropped; the count is written once there is room.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace tolvan {

class LogQueue {
 public:
  // Lines go to `fd` (stderr by default); at most `capacity` wait at a time.
  explicit LogQueue(int fd = 2, size_t capacity = 1024);
  ~LogQueue();
  LogQueue(const LogQueue&) = delete;
  LogQueue& operator=(const LogQueue&) = delete;

  void Start();
  // Writes what is queued, then ends the logging thread.
  void Stop();

  // Queues one line (a newline is added). Never blocks the caller for more than a short
  // critical section; a full queue drops the line and counts it.
  void Post(std::string line);
  // The same at a syslog priority (LOG_CRIT for "the machine is unprotected").
  void PostAt(int priority, std::string line);
  // Under systemd every line starts with "<priority>", which the journal reads as the
  // line's priority (lines posted without one are informational).
  void SetPriorityPrefixes(bool on) { prefixes_ = on; }
  // printf-style convenience.
  void Postf(const char* format, ...) __attribute__((format(printf, 2, 3)));

  uint64_t dropped() const;
  // Thread id of the logging thread (0 before Start).
  int thread_id() const { return tid_; }

 private:
  void Run();

  const int fd_;
  const size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::pair<int, std::string>> lines_;
  bool prefixes_ = false;  // set before Start
  uint64_t dropped_ = 0;
  uint64_t dropped_total_ = 0;
  bool stop_ = false;
  std::thread thread_;
  int tid_ = 0;
};

}  // namespace tolvan

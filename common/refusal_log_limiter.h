// RefusalLogLimiter: keeps a flood of refusals from flooding the log. A refusal is logged
// once per peer uid and reason in each interval; the ones suppressed meanwhile are counted
// and their number goes with the next line for that uid and reason. A connect loop by one
// user therefore costs a line per interval, not a line per attempt, while a first refusal
// of anyone is always seen at once. The table of keys is bounded: when it is full, keys
// quiet for a whole interval are forgotten (with their counts), and while it is full of
// live floods every new key shares one line per interval.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace tolvan {

class RefusalLogLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  explicit RefusalLogLimiter(std::chrono::milliseconds interval = std::chrono::seconds(10),
                             size_t max_keys = 1024)
      : interval_(interval), max_keys_(max_keys) {}

  // Decides about one refusal of `uid` for `reason` at `now`: true when a line is to be
  // written, *suppressed then holds how many of the same went unlogged before it.
  bool Admit(uint32_t uid, const std::string& reason, Clock::time_point now,
             uint64_t* suppressed);
  bool Admit(uint32_t uid, const std::string& reason, uint64_t* suppressed) {
    return Admit(uid, reason, Clock::now(), suppressed);
  }

  // `line` with " (N more like it suppressed)" appended when N > 0.
  static std::string WithSuppressed(std::string line, uint64_t suppressed);

 private:
  struct Entry {
    Clock::time_point logged;
    uint64_t suppressed = 0;
  };
  std::chrono::milliseconds interval_;
  size_t max_keys_;
  std::mutex mutex_;
  std::map<std::pair<uint32_t, std::string>, Entry> entries_;  // guarded by mutex_
};

}  // namespace tolvan

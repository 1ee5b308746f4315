// How long the scanner waits before it tries again to get its link to the filter back
// after a restart failed: 1 s after the first failure, twice as long after each further
// one, never more than a minute. A filter that keeps failing to start is then tried a few
// times a minute at most, never in a busy loop, and a passing fault is over in seconds.
#pragma once

#include <chrono>

namespace tolvan {

class RestartBackoff {
 public:
  static constexpr std::chrono::milliseconds kFirst{1000};
  static constexpr std::chrono::milliseconds kLongest{60000};

  // A failure more: the wait before the next attempt.
  std::chrono::milliseconds NextDelay();
  // The link is back: the next failure waits kFirst again.
  void Reset() { failures_ = 0; }
  // Failures since the last Reset.
  int failures() const { return failures_; }

 private:
  int failures_ = 0;
};

}  // namespace tolvan

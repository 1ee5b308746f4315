// A millisecond interval timer on a 32-bit tick counter: housekeeping loops ask IsExpired
// on each pass and act once per interval (temporary answers, pipe progress, the learning
// mode). The counter wraps after about 49.7 days; a tick that lies before the start is
// taken as a wrap and counts as expiry.
#pragma once

#include <cstdint>

namespace tolvan {

// Milliseconds of a monotonic clock, truncated to 32 bits.
uint32_t MillisecondTick();

class CIntervalTimer {
 public:
  using TickSource = uint32_t (*)();

  // Stores the interval and starts. `ticks` replaces the clock (tests).
  explicit CIntervalTimer(uint32_t interval_ms, TickSource ticks = &MillisecondTick);
  virtual ~CIntervalTimer();

  // Start tick = now.
  void Start();
  // 1 when now is more than the interval past the start tick, or before the start tick
  // (wrap); the timer then restarts at now. Otherwise 0.
  int IsExpired();
  void SetInterval(uint32_t interval_ms) { interval_ms_ = interval_ms; }
  uint32_t GetInterval() const { return interval_ms_; }

 private:
  uint32_t interval_ms_;
  uint32_t start_tick_ = 0;
  TickSource ticks_;
};

}  // namespace tolvan

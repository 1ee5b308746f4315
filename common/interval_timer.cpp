/*
 * Implements CIntervalTimer over a 32-bit millisecond tick, taken from the steady clock or from a
 * function the caller supplies.
 */
#include "common/interval_timer.h"

#include <chrono>

namespace tolvan {

uint32_t MillisecondTick() {
  auto since = std::chrono::steady_clock::now().time_since_epoch();
  // Only the low 32 bits of the count are kept, which is where the wrap comes from.
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

CIntervalTimer::CIntervalTimer(uint32_t interval_ms, TickSource ticks)
    : interval_ms_(interval_ms), ticks_(ticks != nullptr ? ticks : &MillisecondTick) {
  Start();
}

CIntervalTimer::~CIntervalTimer() = default;

void CIntervalTimer::Start() { start_tick_ = ticks_(); }

int CIntervalTimer::IsExpired() {
  uint32_t now = ticks_();
  // Compared as plain numbers, not modulo 2^32: a tick below the start is the wrap.
  bool expired = now < start_tick_ || static_cast<uint64_t>(now) >
                                          static_cast<uint64_t>(start_tick_) + interval_ms_;
  if (!expired) return 0;
  // Restarting at now, not at start plus interval, means a late pass does not produce extra
  // expiries to catch up.
  start_tick_ = now;
  return 1;
}

}  // namespace tolvan

/*
 * Derives each wait from the failure count by doubling kFirst, clipped to kLongest.
 */
#include "service/scanner/restart_backoff.h"

namespace tolvan {

std::chrono::milliseconds RestartBackoff::NextDelay() {
  std::chrono::milliseconds delay = kFirst;
  // The loop stops once kLongest is reached, so the doubling never overflows, however large
  // failures_ grows.
  for (int i = 0; i < failures_ && delay < kLongest; ++i) delay *= 2;
  ++failures_;
  return delay < kLongest ? delay : kLongest;
}

}  // namespace tolvan

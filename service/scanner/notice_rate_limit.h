// How many notice records the service writes to the event log: any local user can delete,
// truncate or touch protected files as fast as they like, and each of those is a notice.
// A token bucket lets a burst through and then a steady rate; a notice beyond it is
// dropped and counted, and the count is written once, in one record, as soon as records
// may be written again.
#pragma once

#include <chrono>
#include <cstdint>

namespace tolvan {

class NoticeRateLimit {
 public:
  using Clock = std::chrono::steady_clock;

  // At most `burst` records at once, then `per_second` a second (both at least 1).
  NoticeRateLimit(uint32_t burst, uint32_t per_second);

  // True: write this notice's record. False: it is dropped and counted.
  bool Admit(Clock::time_point now);
  // The notices dropped since the count was last taken, when a record may be written now
  // (then the count starts again at 0); 0 while the flood goes on. The dropped-count record
  // itself takes no token: there is at most one per flood.
  uint64_t TakeDropped(Clock::time_point now);
  // The count whatever the rate (at a stop: the last chance to write it); starts again at 0.
  uint64_t TakeAllDropped();

 private:
  void Refill(Clock::time_point now);

  const double burst_;
  const double per_second_;
  double tokens_;
  Clock::time_point last_{};
  bool started_ = false;
  uint64_t dropped_ = 0;
};

}  // namespace tolvan

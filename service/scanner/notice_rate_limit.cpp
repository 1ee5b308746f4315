/*
 * A token bucket: tokens_ starts at burst_, Refill adds elapsed seconds times per_second_ up to
 * burst_, and Admit spends one token or counts a drop. TakeDropped hands back the drop count only
 * once a token is there, and does not spend it.
 */
#include "service/scanner/notice_rate_limit.h"

#include <algorithm>

namespace tolvan {

NoticeRateLimit::NoticeRateLimit(uint32_t burst, uint32_t per_second)
    : burst_(std::max<uint32_t>(burst, 1)),
      per_second_(std::max<uint32_t>(per_second, 1)),
      tokens_(burst_) {}

void NoticeRateLimit::Refill(Clock::time_point now) {
  if (!started_) {
    started_ = true;
    last_ = now;
    return;
  }
  if (now <= last_) return;  // a clock that does not move on gives nothing
  // For example, 400 ms at 2 a second adds 0.8 of a token.
  const double seconds = std::chrono::duration<double>(now - last_).count();
  tokens_ = std::min(burst_, tokens_ + seconds * per_second_);
  last_ = now;
}

bool NoticeRateLimit::Admit(Clock::time_point now) {
  Refill(now);
  if (tokens_ >= 1.0) {
    tokens_ -= 1.0;
    return true;
  }
  ++dropped_;
  return false;
}

uint64_t NoticeRateLimit::TakeDropped(Clock::time_point now) {
  if (dropped_ == 0) return 0;
  Refill(now);
  if (tokens_ < 1.0) return 0;
  const uint64_t dropped = dropped_;
  dropped_ = 0;
  return dropped;
}

uint64_t NoticeRateLimit::TakeAllDropped() {
  const uint64_t dropped = dropped_;
  dropped_ = 0;
  return dropped;
}

}  // namespace tolvan

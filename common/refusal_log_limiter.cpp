#include "common/refusal_log_limiter.h"

namespace tolvan {

bool RefusalLogLimiter::Admit(uint32_t uid, const std::string& reason, Clock::time_point now,
                              uint64_t* suppressed) {
  std::lock_guard<std::mutex> lock(mutex_);
  *suppressed = 0;
  auto key = std::make_pair(uid, reason);
  auto it = entries_.find(key);
  if (it != entries_.end()) {
    if (now - it->second.logged < interval_) {
      ++it->second.suppressed;
      return false;
    }
    *suppressed = it->second.suppressed;
    it->second = Entry{now, 0};
    return true;
  }
  if (entries_.size() >= max_keys_) {
    // Forget the keys that have been quiet for a whole interval; when none has, the table
    // is full of live floods, and new keys share one line per interval.
    for (auto e = entries_.begin(); e != entries_.end();) {
      if (now - e->second.logged >= interval_) {
        e = entries_.erase(e);
      } else {
        ++e;
      }
    }
    if (entries_.size() >= max_keys_) {
      auto overflow = std::make_pair(UINT32_MAX, std::string("(too many sources)"));
      Entry& shared = entries_[overflow];
      if (shared.logged != Clock::time_point{} && now - shared.logged < interval_) {
        ++shared.suppressed;
        return false;
      }
      *suppressed = shared.suppressed;
      shared = Entry{now, 0};
      return true;
    }
  }
  entries_[key] = Entry{now, 0};
  return true;
}

std::string RefusalLogLimiter::WithSuppressed(std::string line, uint64_t suppressed) {
  if (suppressed > 0) line += " (" + std::to_string(suppressed) + " more like it suppressed)";
  return line;
}

}  // namespace tolvan

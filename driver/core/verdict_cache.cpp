#include "driver/core/verdict_cache.h"

namespace tolvan {

bool VerdictCache::Lookup(uint32_t group, uint32_t pid, uint64_t start_time,
                          uint32_t& verdict) const {
  const uint64_t key = Key(group, pid);
  std::lock_guard lock(mutex_);
  for (size_t k = 0, slot = head_; k < count_; ++k) {
    const Entry& entry = entries_[slot];
    if (entry.key == key && entry.start_time == start_time) {
      verdict = entry.verdict;
      return true;
    }
    if (++slot == entries_.size()) slot = 0;
  }
  return false;
}

bool VerdictCache::Add(uint32_t group, uint32_t pid, uint64_t start_time, uint32_t verdict) {
  if (verdict != VerdictBlock && verdict != VerdictNextGroup) return false;
  std::lock_guard lock(mutex_);
  if (count_ == entries_.size()) {  // drop the oldest
    head_ = (head_ + 1) % entries_.size();
    --count_;
  }
  entries_[(head_ + count_) % entries_.size()] = Entry{Key(group, pid), start_time, verdict};
  ++count_;
  return true;
}

void VerdictCache::PurgeProcess(uint32_t pid) {
  std::lock_guard lock(mutex_);
  // Keep the survivors in their order, packed from the head.
  size_t kept = 0;
  for (size_t k = 0; k < count_; ++k) {
    const Entry entry = entries_[(head_ + k) % entries_.size()];
    if (static_cast<uint32_t>(entry.key) == pid) continue;
    entries_[(head_ + kept) % entries_.size()] = entry;
    ++kept;
  }
  count_ = kept;
}

void VerdictCache::Clear() {
  std::lock_guard lock(mutex_);
  head_ = 0;
  count_ = 0;
}

size_t VerdictCache::size() const {
  std::lock_guard lock(mutex_);
  return count_;
}

}  // namespace tolvan

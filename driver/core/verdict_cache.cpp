/*
 * Keeps recent verdicts in a fixed ring of parallel arrays under one mutex, with per-bucket key
 * counts that let Find skip the scan when a key's bucket is empty. Add appends at the tail and
 * evicts the head when full, PurgeProcess compacts the ring in place, and Find takes no lock of
 * its own, so it is called from Lookup, which holds it.
 */
#include "driver/core/verdict_cache.h"

namespace tolvan {

size_t VerdictCache::Find(uint64_t key, uint64_t start_time) const {
  // A zero count means no stored key hashes to this bucket, so the miss is certain without
  // scanning.
  if (bucket_counts_[Bucket(key)] == 0) return kCapacity;
  // Oldest first: the slots from head_ to the end of the array, then from its start.
  const size_t first_run = count_ < kCapacity - head_ ? count_ : kCapacity - head_;
  const size_t runs[2][2] = {{head_, head_ + first_run}, {0, count_ - first_run}};
  for (const auto& run : runs) {
    size_t slot = run[0];
    // Eight keys at a time without branching on each, then the exact slot.
    for (; slot + 8 <= run[1]; slot += 8) {
      bool any = false;
      for (size_t k = 0; k < 8; ++k) any |= keys_[slot + k] == key;
      if (!any) continue;
      for (size_t k = 0; k < 8; ++k) {
        if (keys_[slot + k] == key && start_times_[slot + k] == start_time) return slot + k;
      }
    }
    for (; slot < run[1]; ++slot) {
      if (keys_[slot] == key && start_times_[slot] == start_time) return slot;
    }
  }
  return kCapacity;
}

bool VerdictCache::Lookup(uint32_t group, uint32_t pid, uint64_t start_time,
                          uint32_t& verdict) const {
  std::lock_guard lock(mutex_);
  const size_t slot = Find(Key(group, pid), start_time);
  if (slot == kCapacity) return false;
  verdict = verdicts_[slot];
  return true;
}

bool VerdictCache::Add(uint32_t group, uint32_t pid, uint64_t start_time, uint32_t verdict) {
  if (verdict != VerdictBlock && verdict != VerdictNextGroup) return false;
  std::lock_guard lock(mutex_);
  if (count_ == kCapacity) {  // drop the oldest
    --bucket_counts_[Bucket(keys_[head_])];
    head_ = (head_ + 1) % kCapacity;
    --count_;
  }
  // When full with head_ 0, the eviction leaves head_ 1 and count_ kCapacity - 1, so the new entry
  // wraps to slot 0.
  const size_t slot = (head_ + count_) % kCapacity;
  keys_[slot] = Key(group, pid);
  start_times_[slot] = start_time;
  verdicts_[slot] = verdict;
  ++bucket_counts_[Bucket(keys_[slot])];
  ++count_;
  return true;
}

void VerdictCache::PurgeProcess(uint32_t pid) {
  std::lock_guard lock(mutex_);
  // Keep the survivors in their order, packed from the head.
  size_t kept = 0;
  for (size_t k = 0; k < count_; ++k) {
    const size_t from = (head_ + k) % kCapacity;
    // The key's low 32 bits are the pid, so this pid's entries in every group and with any start
    // time go.
    if (static_cast<uint32_t>(keys_[from]) == pid) {
      --bucket_counts_[Bucket(keys_[from])];
      continue;
    }
    const size_t to = (head_ + kept) % kCapacity;
    keys_[to] = keys_[from];
    start_times_[to] = start_times_[from];
    verdicts_[to] = verdicts_[from];
    ++kept;
  }
  // head_ stays where it was; slots past the packed survivors hold stale data outside the ring.
  count_ = kept;
}

void VerdictCache::Clear() {
  std::lock_guard lock(mutex_);
  head_ = 0;
  count_ = 0;
  bucket_counts_.fill(0);
}

size_t VerdictCache::size() const {
  std::lock_guard lock(mutex_);
  return count_;
}

}  // namespace tolvan

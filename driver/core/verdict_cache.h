// The filter's memory of verdicts the service allowed it to keep: (group, process) ->
// verdict, so that a program is asked about once per rule group. At most 256 entries;
// when full the oldest goes first. A process is its pid together with its start time, so
// a recycled pid never inherits another process's verdicts; the caller passes the start
// time as a plain value (clock ticks since boot, or any value unique per incarnation).
//
// Only block and next-group verdicts are kept: a pending answer or a failure must be asked
// again, and nothing else has a meaning worth remembering. Thread-safe; lookups neither
// allocate nor block on anything but the cache's own short lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "driver/core/port_messages.h"

namespace tolvan {

class VerdictCache {
 public:
  // The verdict stored for (group, process); false when there is none. When several
  // entries match, the oldest one answers.
  bool Lookup(uint32_t group, uint32_t pid, uint64_t start_time, uint32_t& verdict) const;

  // Remembers a verdict, pushing out the oldest entry when the cache is full. Verdicts
  // other than VerdictBlock and VerdictNextGroup are not stored (returns false).
  bool Add(uint32_t group, uint32_t pid, uint64_t start_time, uint32_t verdict);

  // Forgets every entry of `pid` (any start time): the process has exited.
  void PurgeProcess(uint32_t pid);

  void Clear();
  size_t size() const;

 private:
  static uint64_t Key(uint32_t group, uint32_t pid) {
    return static_cast<uint64_t>(group) << 32 | pid;
  }
  // Buckets of a counting filter over the keys: a lookup whose bucket is empty misses
  // without scanning.
  static constexpr size_t kBuckets = 1024;
  static size_t Bucket(uint64_t key) {
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 54);
  }
  size_t Find(uint64_t key, uint64_t start_time) const;  // slot, or kCapacity

  static constexpr size_t kCapacity = kMaxCachedVerdicts;
  mutable std::mutex mutex_;
  // A ring kept as parallel arrays (the keys scan fast): slot (head_ + k) % kCapacity
  // holds the k-th oldest entry.
  std::array<uint64_t, kCapacity> keys_{};  // group << 32 | pid
  std::array<uint64_t, kCapacity> start_times_{};
  std::array<uint32_t, kCapacity> verdicts_{};
  std::array<uint16_t, kBuckets> bucket_counts_{};
  size_t head_ = 0;
  size_t count_ = 0;
};

}  // namespace tolvan

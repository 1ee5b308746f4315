// The filter's rule table: the records the service uploaded, walked for every access.
//
// Records are inserted at the head (the service uploads its table last record first, so
// the walk meets them in the service's order). Walks never take a lock and never see a
// half-made table: they run over an immutable RuleSnapshot, and the table publishes a new
// snapshot (with a new generation number) only as a whole. Uploads are staged: Add() and
// Clear() change the staged table, Publish() makes it current. Clear() also publishes the
// empty table at once, so nothing of the old rules stays in force after it.
//
// Snapshots share their record storage: the table appends to one block of room for
// kMaxRuleRecords records and a snapshot sees only the records that existed when it was
// published, so publishing costs no copy.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "driver/core/name_match.h"
#include "driver/core/port_messages.h"

namespace tolvan {

namespace rule_table_detail {
struct Store;
}

class RuleSnapshot {
 public:
  // What a walk ended with: the operation of the record that ended it (OpAllow, OpBlock,
  // OpAsk, OpAskOrBlock) and its group; kNoOperation and the start group when no record
  // ended it.
  struct Found {
    uint32_t operation;
    uint32_t group;
  };
  static constexpr uint32_t kNoOperation = 0xFFFFFFFF;

  uint64_t generation() const { return generation_; }
  size_t size() const { return count_; }
  // The record at walk position `position` (0 = the head, walked first).
  const DriverRuleRecord& record(size_t position) const;

  // Walks the records from the head for `request`, considering only groups >= start
  // (a start past 0xFFFFFFFF considers none). Takes no lock and allocates nothing; every
  // record is looked at most once. Records are compared on integers first; a path pattern
  // is matched only when its literal ends fit the path.
  Found FindRecord(const ScanRequest& request, uint64_t start) const;

  // Whether this table could do anything but allow an access to `path` of `event_type`.
  // False means: while this snapshot is current, every walk for such a request ends in
  // allow without asking the service, whatever the process, thread, access flags or
  // cached verdicts are. A daemon may then stop watching the object (for example with an
  // ignore mark) until the table's generation changes or scanning is switched on again
  // (which publishes a new generation). True whenever that cannot be shown cheaply.
  // Costs about one walk; allocates nothing.
  bool MayCover(std::u16string_view path, uint32_t event_type) const;

 private:
  friend class RuleTable;
  RuleSnapshot() = default;

  std::shared_ptr<const rule_table_detail::Store> store_;
  size_t count_ = 0;
  uint64_t generation_ = 0;
  // The distinct path patterns of the table, for MayCover; they point into the store.
  struct PatternProbe {
    std::u16string_view pattern;
    PatternFilter filter;
    uint8_t event_slots;  // bit 0: seen by file requests, bit 1: by registry requests
  };
  std::vector<PatternProbe> patterns_;
  // Whether a request of event type 1 / 2 whose path no record pattern matches can end in
  // anything but allow (worked out once when the snapshot is published).
  bool unmatched_path_may_decide_[2] = {false, false};
};

class RuleTable {
 public:
  RuleTable();
  ~RuleTable();
  RuleTable(const RuleTable&) = delete;
  RuleTable& operator=(const RuleTable&) = delete;

  // The table walks use now. Cheap: one atomic load, no allocation.
  std::shared_ptr<const RuleSnapshot> Current() const { return current_.load(); }

  // Stages `record` at the head. kStatusUnsuccessful when the record is invalid (size,
  // path length, pid count) or the staged table holds kMaxRuleRecords records;
  // kStatusInsufficientResources when no room can be had. Nothing changes on failure.
  uint32_t Add(const DriverRuleRecord& record);

  // Empties the staged table and publishes the empty table.
  void Clear();
  // Empties the staged table only: the current one stays in force until Publish.
  void ClearStaged();

  // Makes the staged table current under a new generation number.
  void Publish();

  size_t staged_size() const;

 private:
  void PublishLocked();

  mutable std::mutex writer_mutex_;  // serialises Add, Clear and Publish
  std::shared_ptr<rule_table_detail::Store> staged_;
  size_t staged_count_ = 0;
  uint64_t next_generation_ = 1;
  std::atomic<std::shared_ptr<const RuleSnapshot>> current_;
};

}  // namespace tolvan

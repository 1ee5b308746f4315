#include "driver/core/rule_table.h"

#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "driver/core/port_codec.h"

namespace tolvan {
namespace rule_table_detail {

// What the walk needs of a record, kept small and together so that a walk over the whole
// table stays in cache; the record itself is read only for its pattern or pid list.
struct WalkEntry {
  uint32_t group_id;
  uint32_t support_event;
  uint32_t skip_condition;
  uint32_t compare_type;
  uint32_t match_operation;
  uint32_t unmatch_operation;
  uint32_t flag;
  uint32_t path_length;  // of the pattern, so that most paths are refused without the record
  // Storage index of the first record after this one in walk order whose group is larger
  // (-1: none). After OpSkipGroup every record in between is skipped by its group.
  int32_t next_larger_group;
  // Records in storage [0, this index) that file / registry requests see.
  uint16_t visible_before[2];
  PatternFilter filter;
};

// Records in insertion order (the walk goes from the newest to the oldest). Append-only:
// a published snapshot sees a prefix that never changes again. Records are kept in chunks
// taken as the table grows, so a small table costs little; the walk entries have room
// for the largest table from the start.
struct Store {
  static constexpr size_t kChunk = 32;
  std::unique_ptr<DriverRuleRecord[]> chunks[kMaxRuleRecords / kChunk];
  std::unique_ptr<WalkEntry[]> entries;

  DriverRuleRecord& record(size_t index) const { return chunks[index / kChunk][index % kChunk]; }
};

}  // namespace rule_table_detail

using rule_table_detail::Store;
using rule_table_detail::WalkEntry;

namespace {

bool Sees(uint32_t support_event, uint32_t event_type) {
  return support_event == 0 || (support_event & event_type) != 0;
}

// Index into WalkEntry::visible_before for an event type; -1 for other values.
int EventSlot(uint32_t event_type) {
  return event_type == EventFile ? 0 : event_type == EventRegistry ? 1 : -1;
}

bool SkippedByCondition(uint32_t condition, int state) {
  return ((condition & SkipIfPreviousMatched) && state == 0) ||
         ((condition & SkipIfPreviousUnmatched) && state == 1) ||
         ((condition & SkipIfPreviousSkipped) && state == 2);
}

bool PidListed(const DriverRuleRecord& record, uint32_t pid) {
  const uint32_t count = record.pid_count <= kMaxRecordPids ? record.pid_count : kMaxRecordPids;
  for (uint32_t k = 0; k < count; ++k) {
    if (record.pid[k] == pid) return true;
  }
  return false;
}

constexpr int kMatched = 0, kUnmatched = 1, kSkipped = 2;

// Whether a request of `event_type` whose path matches no pattern could end anywhere but
// in allow, for some process and access: a search over (record, state, start group) that
// follows both outcomes of every process and access comparison. Gives up (true) past a
// generous bound.
bool UnmatchedPathMayDecide(const Store& store, size_t count, uint32_t event_type) {
  struct Walk {
    int64_t index;  // storage index of the next record; -1 = end of table
    int state;
    uint64_t start;
  };
  constexpr size_t kBound = 1 << 16;
  std::vector<Walk> pending{{static_cast<int64_t>(count) - 1, kUnmatched, 0}};
  std::unordered_set<uint64_t> seen;
  while (!pending.empty()) {
    Walk walk = pending.back();
    pending.pop_back();
    if (walk.start > 0xFFFFFFFFull) continue;  // no record can be considered any more
    for (; walk.index >= 0; --walk.index) {
      const uint64_t key = walk.start << 16 | static_cast<uint64_t>(walk.index) << 2 |
                           static_cast<uint64_t>(walk.state);
      if (!seen.insert(key).second) break;  // this walk was followed already
      if (seen.size() > kBound) return true;
      const WalkEntry& entry = store.entries[walk.index];
      if (!Sees(entry.support_event, event_type)) continue;
      if (walk.start > entry.group_id || SkippedByCondition(entry.skip_condition, walk.state)) {
        walk.state = kSkipped;
        continue;
      }
      const DriverRuleRecord& record = store.record(walk.index);
      bool can_hold = false, can_fail = false;
      switch (entry.compare_type) {
        case CompareAlways:
          can_hold = true;
          break;
        case CompareProcessId:
          can_hold = record.pid_count > 0;
          can_fail = true;
          break;
        case CompareAccess:
          can_hold = entry.flag != 0;
          can_fail = true;
          break;
        default:  // paths match nothing here; unknown types never hold
          can_fail = true;
          break;
      }
      Walk outcomes[2];
      size_t outcome_count = 0;
      for (int holds = 0; holds < 2; ++holds) {
        if (holds ? !can_hold : !can_fail) continue;
        const uint32_t op = holds ? entry.match_operation : entry.unmatch_operation;
        if (op == OpAllow) continue;             // this outcome allows
        if (op <= OpAskOrBlock) return true;     // blocks or asks
        Walk next{walk.index - 1, holds ? kMatched : kUnmatched, walk.start};
        if (op == OpSkipGroup) next.start = static_cast<uint64_t>(entry.group_id) + 1;
        outcomes[outcome_count++] = next;
      }
      if (outcome_count == 0) break;
      if (outcome_count == 2) pending.push_back(outcomes[1]);
      walk = outcomes[0];
      ++walk.index;  // the loop's decrement already happened in `next`
      if (walk.start > 0xFFFFFFFFull) break;
    }
  }
  return false;
}

}  // namespace

const DriverRuleRecord& RuleSnapshot::record(size_t position) const {
  return store_->record(count_ - 1 - position);
}

RuleSnapshot::Found RuleSnapshot::FindRecord(const ScanRequest& request, uint64_t start) const {
  Found found{kNoOperation, start > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(start)};
  if (count_ == 0 || start > 0xFFFFFFFFull) return found;
  const uint32_t event_type = request.event_type;
  const int slot = EventSlot(event_type);
  const std::u16string_view path = PathOf(request);
  const PatternFilter::PathEnds ends = PatternFilter::Ends(path);
  const WalkEntry* entries = store_->entries.get();
  const Store& store = *store_;

  int state = kUnmatched;
  // Every step moves to a lower index, so the walk ends after at most count_ steps.
  for (int64_t index = static_cast<int64_t>(count_) - 1; index >= 0;) {
    const WalkEntry& entry = entries[index];
    if (!Sees(entry.support_event, event_type)) {
      --index;
      continue;
    }
    if (start > entry.group_id || SkippedByCondition(entry.skip_condition, state)) {
      state = kSkipped;
      --index;
      continue;
    }
    bool holds = false;
    switch (entry.compare_type) {
      case CompareAlways:
        holds = true;
        break;
      case CompareProcessId:
        holds = PidListed(store.record(index), request.process_id);
        break;
      case ComparePath:
        // Length and literal ends first; the record itself only when they fit.
        holds = entry.path_length != 0 && entry.path_length <= path.size() &&
                entry.filter.MayMatch(ends) &&
                PathPatternHolds(PathOf(store.record(index)), entry.filter, path, ends);
        break;
      case CompareAccess:
        holds = (entry.flag & request.access_flags) != 0;
        break;
      default:
        break;
    }
    state = holds ? kMatched : kUnmatched;
    const uint32_t op = holds ? entry.match_operation : entry.unmatch_operation;
    if (op <= OpAskOrBlock) {
      found.operation = op;
      found.group = entry.group_id;
      return found;
    }
    if (op != OpSkipGroup) {
      --index;
      continue;
    }
    // Group numbers are counted in 64 bits: after group 0xFFFFFFFF nothing is left.
    start = static_cast<uint64_t>(entry.group_id) + 1;
    if (start > 0xFFFFFFFFull) return found;
    if (slot < 0) {
      --index;
      continue;
    }
    // Every record up to the next larger group is skipped by its group; if any of them is
    // seen by this event type, the state they leave is "skipped".
    const int32_t target = entry.next_larger_group;
    if (entry.visible_before[slot] != entries[target + 1].visible_before[slot] &&
        target + 1 < index) {
      state = kSkipped;
    }
    index = target;
  }
  return found;
}

bool RuleSnapshot::MayCover(std::u16string_view path, uint32_t event_type) const {
  const int slot = EventSlot(event_type);
  if (slot < 0) return true;
  if (unmatched_path_may_decide_[slot]) return true;
  const PatternFilter::PathEnds ends = PatternFilter::Ends(path);
  for (const PatternProbe& probe : patterns_) {
    if ((probe.event_slots & (1u << slot)) == 0) continue;
    if (PathPatternHolds(probe.pattern, probe.filter, path, ends)) return true;
  }
  return false;
}

RuleTable::RuleTable() {
  std::lock_guard lock(writer_mutex_);
  PublishLocked();
}

RuleTable::~RuleTable() = default;

uint32_t RuleTable::Add(const DriverRuleRecord& record) {
  if (CheckRuleRecord(record) != PortError::kOk) return kStatusUnsuccessful;
  std::lock_guard lock(writer_mutex_);
  if (staged_count_ >= kMaxRuleRecords) return kStatusUnsuccessful;
  const size_t index = staged_count_;
  if (!staged_) {
    std::shared_ptr<Store> store(new (std::nothrow) Store());
    if (!store) return kStatusInsufficientResources;
    store->entries.reset(new (std::nothrow) WalkEntry[kMaxRuleRecords]);
    if (!store->entries) return kStatusInsufficientResources;
    staged_ = std::move(store);
  }
  auto& chunk = staged_->chunks[index / Store::kChunk];
  if (!chunk) {
    chunk.reset(new (std::nothrow) DriverRuleRecord[Store::kChunk]);
    if (!chunk) return kStatusInsufficientResources;
  }
  staged_->record(index) = record;
  WalkEntry& entry = staged_->entries[index];
  entry.group_id = record.group_id;
  entry.support_event = record.support_event;
  entry.skip_condition = record.skip_condition;
  entry.compare_type = record.compare_type;
  entry.match_operation = record.match_operation;
  entry.unmatch_operation = record.unmatch_operation;
  entry.flag = record.flag;
  entry.path_length = static_cast<uint32_t>(PathOf(record).size());
  entry.filter = PatternFilter(PathOf(record));
  // Older records come later in the walk: follow their chains to the first larger group.
  int32_t later = static_cast<int32_t>(index) - 1;
  while (later >= 0 && staged_->entries[later].group_id <= record.group_id) {
    later = staged_->entries[later].next_larger_group;
  }
  entry.next_larger_group = later;
  for (int slot = 0; slot < 2; ++slot) {
    const uint32_t event_type = slot == 0 ? EventFile : EventRegistry;
    entry.visible_before[slot] =
        index == 0 ? 0
                   : static_cast<uint16_t>(
                         staged_->entries[index - 1].visible_before[slot] +
                         (Sees(staged_->entries[index - 1].support_event, event_type) ? 1 : 0));
  }
  ++staged_count_;
  return kStatusSuccess;
}

void RuleTable::Clear() {
  std::lock_guard lock(writer_mutex_);
  // Snapshots still in use keep the old storage alive; new records go to fresh storage.
  staged_.reset();
  staged_count_ = 0;
  PublishLocked();
}

void RuleTable::ClearStaged() {
  std::lock_guard lock(writer_mutex_);
  staged_.reset();
  staged_count_ = 0;
}

void RuleTable::Publish() {
  std::lock_guard lock(writer_mutex_);
  PublishLocked();
}

size_t RuleTable::staged_size() const {
  std::lock_guard lock(writer_mutex_);
  return staged_count_;
}

void RuleTable::PublishLocked() {
  std::shared_ptr<RuleSnapshot> snapshot(new RuleSnapshot());
  snapshot->store_ = staged_;
  snapshot->count_ = staged_count_;
  snapshot->generation_ = next_generation_++;
  if (staged_) {
    // Each distinct pattern once, with the event types whose requests can meet it.
    std::unordered_map<std::u16string_view, size_t> seen;
    for (size_t index = 0; index < staged_count_; ++index) {
      const WalkEntry& entry = staged_->entries[index];
      if (entry.compare_type != ComparePath) continue;
      const uint8_t slots = static_cast<uint8_t>((Sees(entry.support_event, EventFile) ? 1 : 0) |
                                                 (Sees(entry.support_event, EventRegistry) ? 2 : 0));
      const std::u16string_view pattern = PathOf(staged_->record(index));
      const auto [it, added] = seen.emplace(pattern, snapshot->patterns_.size());
      if (added) {
        snapshot->patterns_.push_back({pattern, entry.filter, slots});
      } else {
        snapshot->patterns_[it->second].event_slots |= slots;
      }
    }
    snapshot->unmatched_path_may_decide_[0] =
        UnmatchedPathMayDecide(*staged_, staged_count_, EventFile);
    snapshot->unmatched_path_may_decide_[1] =
        UnmatchedPathMayDecide(*staged_, staged_count_, EventRegistry);
  }
  current_.store(std::move(snapshot));
}

}  // namespace tolvan

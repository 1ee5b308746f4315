// Small builders of rule records and requests for the tests and benchmarks of the filter
// core (header only; not part of the library's interface).
#pragma once

#include <cstring>
#include <initializer_list>
#include <string_view>

#include "driver/core/name_match.h"
#include "driver/core/port_messages.h"
#include "driver/core/rule_table.h"

namespace tolvan::fixtures {

// Builds a zeroed record with a valid size and the given group, compare type, operations, skip
// condition and event types; pid_count, flag and path_length stay zero until a caller sets them.
inline DriverRuleRecord Record(uint32_t group, uint32_t compare_type, uint32_t match_op,
                               uint32_t unmatch_op = OpNext, uint32_t skip = 0,
                               uint32_t support_event = EventFile) {
  DriverRuleRecord record;
  std::memset(&record, 0, sizeof record);
  record.size = kDriverRuleRecordSize;
  record.group_id = group;
  record.support_event = support_event;
  record.skip_condition = skip;
  record.compare_type = compare_type;
  record.match_operation = match_op;
  record.unmatch_operation = unmatch_op;
  return record;
}

inline DriverRuleRecord PathRecord(uint32_t group, std::u16string_view pattern,
                                   uint32_t match_op, uint32_t unmatch_op = OpNext,
                                   uint32_t skip = 0, uint32_t support_event = EventFile) {
  DriverRuleRecord record = Record(group, ComparePath, match_op, unmatch_op, skip, support_event);
  // A pattern longer than kMaxPathUnits is cut to that length, not refused.
  const size_t length = pattern.size() < kMaxPathUnits ? pattern.size() : kMaxPathUnits;
  record.path_length = static_cast<uint16_t>(length);
  std::memcpy(record.path, pattern.data(), length * sizeof(char16_t));
  return record;
}

inline DriverRuleRecord PidRecord(uint32_t group, std::initializer_list<uint32_t> pids,
                                  uint32_t match_op, uint32_t unmatch_op = OpNext) {
  DriverRuleRecord record = Record(group, CompareProcessId, match_op, unmatch_op, 0, 0);
  for (uint32_t pid : pids) {
    // Pids past kMaxRecordPids are dropped, so pid_count never exceeds the cap.
    if (record.pid_count < kMaxRecordPids) record.pid[record.pid_count++] = pid;
  }
  return record;
}

inline DriverRuleRecord AccessRecord(uint32_t group, uint32_t flag, uint32_t match_op,
                                     uint32_t unmatch_op) {
  DriverRuleRecord record = Record(group, CompareAccess, match_op, unmatch_op);
  record.flag = flag;
  return record;
}

// Defaults to pid 1234, write access and a file event; the thread id repeats the pid, and the path
// is cut to kMaxPathUnits.
inline ScanRequest Request(std::u16string_view path, uint32_t pid = 1234,
                           uint32_t access = AccessWrite, uint32_t event_type = EventFile) {
  ScanRequest request;
  std::memset(&request, 0, sizeof request);
  request.size = kScanRequestSize;
  request.flags = FlagRequest;
  request.id = 1;
  request.event_type = event_type;
  request.process_id = pid;
  request.thread_id = pid;
  request.access_flags = access;
  const size_t length = path.size() < kMaxPathUnits ? path.size() : kMaxPathUnits;
  request.path_length = static_cast<uint16_t>(length);
  std::memcpy(request.path, path.data(), length * sizeof(char16_t));
  return request;
}

// The walk exactly as the table is meant to be walked: every record in order, each
// compared in full, nothing precomputed. The table's own walk must always agree with it;
// benchmarks use it to show what the precomputation saves.
inline RuleSnapshot::Found PlainWalk(const RuleSnapshot& rules, const ScanRequest& request,
                                     uint64_t start) {
  // Group reported when no record ends the walk: start saturated to 32 bits, so a start of
  // 0x100000000 reports 0xFFFFFFFF.
  const uint32_t first_group = start > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(start);
  // 0 is matched, 1 unmatched, 2 skipped; the walk begins as unmatched, as FindRecord does.
  int state = 1;
  for (size_t position = 0; position < rules.size(); ++position) {
    const DriverRuleRecord& r = rules.record(position);
    // Records not seen by this event type leave the state untouched; support_event 0 is seen by
    // every type.
    if (r.support_event != 0 && (r.support_event & request.event_type) == 0) continue;
    // Groups below start are skipped by group and leave the state skipped.
    if (start > r.group_id) {
      state = 2;
      continue;
    }
    // Bits 1, 2 and 4 skip after a match, a miss or a skip; condition 5 skips after a match or a
    // skip.
    if (((r.skip_condition & 1) && state == 0) || ((r.skip_condition & 2) && state == 1) ||
        ((r.skip_condition & 4) && state == 2)) {
      state = 2;
      continue;
    }
    bool holds = false;
    if (r.compare_type == CompareAlways) holds = true;
    if (r.compare_type == CompareProcessId) {
      for (uint32_t k = 0; k < r.pid_count; ++k) holds = holds || r.pid[k] == request.process_id;
    }
    // No length or literal-end prefilter here: the full pattern is matched every time, and an
    // unknown compare type leaves holds false.
    if (r.compare_type == ComparePath) holds = PathPatternHolds(PathOf(r), PathOf(request));
    if (r.compare_type == CompareAccess) holds = (r.flag & request.access_flags) != 0;
    state = holds ? 0 : 1;
    const uint32_t op = holds ? r.match_operation : r.unmatch_operation;
    // Values up to 3 end the walk with this record's group.
    if (op <= 3) return {op, r.group_id};
    // Operation 16 moves start past this group in 64 bits, so after group 0xFFFFFFFF no later
    // record passes the group check; other values just move on.
    if (op == 16) start = uint64_t{r.group_id} + 1;
  }
  return {RuleSnapshot::kNoOperation, first_group};
}

}  // namespace tolvan::fixtures

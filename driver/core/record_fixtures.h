// Small builders of rule records and requests for the tests and benchmarks of the filter
// core (header only; not part of the library's interface).
#pragma once

#include <cstring>
#include <initializer_list>
#include <string_view>

#include "driver/core/port_messages.h"

namespace tolvan::fixtures {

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
  const size_t length = pattern.size() < kMaxPathUnits ? pattern.size() : kMaxPathUnits;
  record.path_length = static_cast<uint16_t>(length);
  std::memcpy(record.path, pattern.data(), length * sizeof(char16_t));
  return record;
}

inline DriverRuleRecord PidRecord(uint32_t group, std::initializer_list<uint32_t> pids,
                                  uint32_t match_op, uint32_t unmatch_op = OpNext) {
  DriverRuleRecord record = Record(group, CompareProcessId, match_op, unmatch_op, 0, 0);
  for (uint32_t pid : pids) {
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

}  // namespace tolvan::fixtures

// One record of the filter's rule table as the service builds it, before upload: the
// group, the event kinds, the skip condition, the comparison with its operand (a pattern,
// a process id list or access bits) and the operations for a holding and a failing
// comparison. The filter walks the uploaded table in order for every access it sees.
//
// The pattern is kept as UTF-8 text (already upper-cased) until upload; ToDriverRecord
// makes the fixed-size record that travels on the port.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "driver/core/port_messages.h"

namespace tolvan {

// The group of the built-in records in front of the table, and of the closing record.
inline constexpr uint32_t kBuiltinGroup = 0;
inline constexpr uint32_t kClosingGroup = 0xFFFFFFFF;
// Longest pattern, in bytes of its UTF-8 form (so its UTF-16 form fits the record field).
inline constexpr size_t kMaxPatternBytes = kMaxPathUnits;

struct CScannerDriverRuleOneRule {
  uint32_t group_id = 0;
  uint32_t support_event = 0;  // EventFile | EventRegistry, 0 = all
  uint32_t skip_condition = 0;  // SkipIfPrevious* bits
  uint32_t compare_type = CompareAlways;
  uint32_t match_operation = OpNext;
  uint32_t unmatch_operation = OpNext;
  std::string path;            // ComparePath pattern, upper case
  std::vector<uint32_t> pids;  // CompareProcessId operands
  uint32_t flag = 0;           // CompareAccess bits

  bool operator==(const CScannerDriverRuleOneRule&) const = default;
};

using CScannerDriverRuleOneRuleArray = std::vector<CScannerDriverRuleOneRule>;

// A record with its head filled in; the operands (path, pids, flag) are the caller's.
inline CScannerDriverRuleOneRule MakeDriverRecord(uint32_t group, uint32_t event,
                                                  uint32_t compare_type, uint32_t match,
                                                  uint32_t unmatch = OpNext, uint32_t skip = 0) {
  CScannerDriverRuleOneRule record;
  record.group_id = group;
  record.support_event = event;
  record.skip_condition = skip;
  record.compare_type = compare_type;
  record.match_operation = match;
  record.unmatch_operation = unmatch;
  return record;
}

// `pattern` in upper case, by the port's one upper-case table (the filter compares request
// paths through the same table).
std::string UpcasePattern(std::string_view pattern);

// Fills `out` with the wire form of `rule`: the pattern upper-cased once more (with the
// port's one table) and converted to UTF-16. Returns 0, or -1 when the pattern does not
// fit the field or the record has more than kMaxRecordPids process ids.
int ToDriverRecord(const CScannerDriverRuleOneRule& rule, DriverRuleRecord* out);

}  // namespace tolvan

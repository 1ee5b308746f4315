/*
 * Converts service-side records to the fixed wire layout, upper-casing patterns through a UTF-16
 * round trip with the common upper-case routine.
 */
#include "service/scanner/driver_rule_one_rule.h"

#include <cstring>
#include <span>

#include "common/utf16.h"

namespace tolvan {

std::string UpcasePattern(std::string_view pattern) {
  std::u16string wide = ToUtf16(pattern);
  Utf16UpcaseInPlace(wide);
  return ToUtf8(wide);
}

int ToDriverRecord(const CScannerDriverRuleOneRule& rule, DriverRuleRecord* out) {
  // Zeroing first leaves unused path units and process id slots at zero.
  std::memset(out, 0, sizeof(*out));
  if (rule.pids.size() > kMaxRecordPids) return -1;
  const size_t units = Utf8ToUtf16(rule.path, std::span<char16_t>(out->path, kMaxPathUnits));
  // The converted length is checked against the field, so a pattern needing more than
  // kMaxPathUnits units fails with -1; only the units written are upper-cased.
  if (units > kMaxPathUnits) return -1;
  Utf16UpcaseInPlace(std::span<char16_t>(out->path, units));
  out->size = kDriverRuleRecordSize;
  out->group_id = rule.group_id;
  out->support_event = rule.support_event;
  out->skip_condition = rule.skip_condition;
  out->compare_type = rule.compare_type;
  out->match_operation = rule.match_operation;
  out->unmatch_operation = rule.unmatch_operation;
  out->path_length = static_cast<uint16_t>(units);
  out->pid_count = static_cast<uint32_t>(rule.pids.size());
  for (size_t i = 0; i < rule.pids.size(); ++i) out->pid[i] = rule.pids[i];
  out->flag = rule.flag;
  return 0;
}

}  // namespace tolvan

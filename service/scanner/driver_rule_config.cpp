/*
 * Collects filter records in table order, checks each operand against the record limits, and
 * uploads the records through the command port. Every command goes through Send, which zeroes the
 * answer and records an error when the port fails. Checked builds on Send and also requires a
 * whole 4-byte kStatusSuccess answer, and error_ keeps the text of the last failure. SendRule
 * converts the whole table before staging, then sends the records last first.
 */
#include "service/scanner/driver_rule_config.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace tolvan {
namespace {

// Formats a command for error texts as its name followed by its numeric code in parentheses.
std::string CommandText(std::string_view name, uint32_t code) {
  return std::string(name) + " (" + std::to_string(code) + ")";
}

}  // namespace

// The unmatch operation stays OpNext and no skip condition is set; a list over the limit is
// refused here rather than at upload.
int CScannerDriverRuleConfig::AddProcessRecord(uint32_t group, uint32_t event,
                                               const std::vector<uint32_t>& pids,
                                               uint32_t match_operation) {
  if (pids.size() > kMaxRecordPids) return -1;
  CScannerDriverRuleOneRule record = MakeDriverRecord(group, event, CompareProcessId, match_operation);
  record.pids = pids;
  records_.push_back(std::move(record));
  return 0;
}

int CScannerDriverRuleConfig::AddPathRecord(uint32_t group, uint32_t event,
                                            std::string_view pattern,
                                            uint32_t match_operation) {
  // The limit is checked on the pattern as given, before upper-casing.
  if (pattern.size() > kMaxPatternBytes) return -1;
  CScannerDriverRuleOneRule record = MakeDriverRecord(group, event, ComparePath, match_operation);
  record.path = UpcasePattern(pattern);
  records_.push_back(std::move(record));
  return 0;
}

int CScannerDriverRuleConfig::AddAlwaysRecord(uint32_t group, uint32_t event,
                                              uint32_t match_operation) {
  CScannerDriverRuleOneRule record = MakeDriverRecord(group, event, CompareAlways, match_operation);
  records_.push_back(std::move(record));
  return 0;
}

// Appended records are not checked here; an operand that is too large is caught by ToDriverRecord
// when SendRule converts the table.
void CScannerDriverRuleConfig::Append(const CScannerDriverRuleOneRuleArray& records) {
  records_.insert(records_.end(), records.begin(), records.end());
}

int CScannerDriverRuleConfig::Send(const DriverCommand& command, std::string_view name,
                                   DriverCommandAnswer* answer) {
  *answer = {};
  // A missing port counts as a send failure. The answer was zeroed first, so a failed send leaves
  // no stale result for the caller.
  if (port_ == nullptr || port_->SendCommand(command, answer) != 0) {
    error_ = "command " + CommandText(name, command.code) + " could not be sent";
    return -1;
  }
  return 0;
}

int CScannerDriverRuleConfig::Checked(const DriverCommand& command, std::string_view name,
                                      std::string_view what) {
  DriverCommandAnswer answer;
  if (Send(command, name, &answer) != 0) return -1;
  // A short or missing answer and a non-success status get different error texts; the status is
  // printed as eight hex digits.
  if (answer.returned_bytes != kCommandResultSize || answer.result != kStatusSuccess) {
    char status[16];
    std::snprintf(status, sizeof(status), "0x%08X", answer.result);
    error_ = "command " + CommandText(name, command.code) + std::string(what) +
             (answer.returned_bytes != kCommandResultSize ? " was not answered"
                                                          : std::string(" failed with status ") + status);
    return -1;
  }
  return 0;
}

int CScannerDriverRuleConfig::SimpleCommand(uint32_t code, std::string_view name) {
  DriverCommand command{};
  command.size = kDriverCommandHeaderSize;
  command.code = code;
  return Checked(command, name, "");
}

int CScannerDriverRuleConfig::SetScanning(bool on) {
  return on ? SimpleCommand(CmdEnableScan, "EnableScan")
            : SimpleCommand(CmdDisableScan, "DisableScan");
}

int CScannerDriverRuleConfig::SetUnloadProtect(bool on) {
  return on ? SimpleCommand(CmdUnloadProtectOn, "UnloadProtectOn")
            : SimpleCommand(CmdUnloadProtectOff, "UnloadProtectOff");
}

int CScannerDriverRuleConfig::ClearRules() { return SimpleCommand(CmdClearRules, "ClearRules"); }

int CScannerDriverRuleConfig::StageRules() { return SimpleCommand(CmdStageRules, "StageRules"); }

int CScannerDriverRuleConfig::HandOver() {
  return SimpleCommand(CmdServiceHandOver, "ServiceHandOver");
}

// Unlike Checked, this accepts any result value, because the answer carries the version rather
// than a status.
int64_t CScannerDriverRuleConfig::GetDriverVersion() {
  DriverCommand command{};
  command.size = kDriverCommandHeaderSize;
  command.code = CmdGetVersion;
  DriverCommandAnswer answer;
  if (Send(command, "GetVersion", &answer) != 0) return -1;
  // Only a whole 4-byte answer is a version; a short one would leave stale bytes.
  if (answer.returned_bytes != kCommandResultSize) {
    error_ = "command " + CommandText("GetVersion", CmdGetVersion) + " gave no version";
    return -1;
  }
  // The 32-bit version widens into int64_t, so no version can be confused with the -1 failure
  // value.
  return answer.result;
}

int CScannerDriverRuleConfig::SendRule() {
  CScannerDriverRuleOneRuleArray records;
  // Swapping leaves records_ empty on every return path below, including the early failures.
  records.swap(records_);
  if (records.size() > kMaxRuleRecords) {
    error_ = "command " + CommandText("AddRule", CmdAddRule) + ": the rule table has " +
             std::to_string(records.size()) + " records, the filter holds " +
             std::to_string(kMaxRuleRecords);
    return -1;
  }
  // Convert everything first, so that a record that does not fit stops the upload before
  // the filter's table is touched.
  auto commands = std::make_unique<DriverCommand[]>(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    commands[i].size = kAddRuleCommandSize;
    commands[i].code = CmdAddRule;
    if (ToDriverRecord(records[i], &commands[i].record) != 0) {
      error_ = "record " + std::to_string(i) + " of group " +
               std::to_string(records[i].group_id) + " does not fit the record layout";
      return -1;
    }
  }
  // Staging comes only after every record has converted, so a record that does not fit sends
  // nothing at all.
  if (StageRules() != 0) return -1;
  // The filter puts each new record in front, so the last record goes first.
  for (size_t i = records.size(); i-- > 0;) {
    const std::string what = " for record " + std::to_string(i) + " of group " +
                             std::to_string(records[i].group_id);
    if (Checked(commands[i], "AddRule", what) != 0) return -1;
  }
  return 0;
}

}  // namespace tolvan

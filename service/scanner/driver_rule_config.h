// The service's copy of the filter's rule table while it is being built, and its upload.
// Records are added in table order (built-in records, each rule's chain, the closing
// record); SendRule clears the filter's table and sends the records so that the filter's
// table ends in the same order. The switches (scanning, unload protection) and the
// version query go through the same command port.
//
// Every command's answer is checked: an upload that fails part-way is reported, with the
// command that failed, instead of leaving the filter with half a table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "service/scanner/driver_command_port.h"
#include "service/scanner/driver_rule_one_rule.h"

namespace tolvan {

class CScannerDriverRuleConfig {
 public:
  // `port` must outlive the config.
  explicit CScannerDriverRuleConfig(DriverCommandPort* port) : port_(port) {}

  // Adds a record. Each returns 0, or -1 (nothing added) when its operand does not fit:
  // more than kMaxRecordPids ids, or a pattern longer than kMaxPatternBytes.
  int AddProcessRecord(uint32_t group, uint32_t event, const std::vector<uint32_t>& pids,
                       uint32_t match_operation);
  int AddPathRecord(uint32_t group, uint32_t event, std::string_view pattern,
                    uint32_t match_operation);
  int AddAlwaysRecord(uint32_t group, uint32_t event, uint32_t match_operation);
  void Append(const CScannerDriverRuleOneRuleArray& records);

  // Uploads the table beside the one in force: stage (CmdStageRules), then every record,
  // each answer checked; the filter's next CmdEnableScan swaps the tables in one step, so
  // the old table decides until the new one is complete. Empties the array whatever
  // happens. Returns 0, or -1 with error() naming what failed; nothing is sent when the
  // table is too large or a record does not fit.
  int SendRule();

  // Returns 0 when the filter took the switch, -1 otherwise (error() says which).
  int SetScanning(bool on);
  int SetUnloadProtect(bool on);
  // Clears the filter's table. 0 / -1.
  int ClearRules();
  // Throws away a staged upload (the table in force stays). 0 / -1.
  int StageRules();
  // Tells the filter that this service reconnects at once (CmdServiceHandOver): what waits
  // for it then waits for the new connection, and scanning stays on. 0 / -1.
  int HandOver();
  // The filter's version, or -1 when the command failed or the answer is not 4 bytes.
  int64_t GetDriverVersion();

  const CScannerDriverRuleOneRuleArray& records() const { return records_; }
  // What the last failing call failed on, naming the command.
  const std::string& error() const { return error_; }

 private:
  // Sends a command without a record; 0 when it was sent and answered kStatusSuccess.
  int SimpleCommand(uint32_t code, std::string_view name);
  int Send(const DriverCommand& command, std::string_view name, DriverCommandAnswer* answer);
  // Sends `command` and requires a 4-byte kStatusSuccess answer; `what` adds to the error.
  int Checked(const DriverCommand& command, std::string_view name, std::string_view what);

  DriverCommandPort* port_;
  CScannerDriverRuleOneRuleArray records_;
  std::string error_;
};

}  // namespace tolvan

// What the command handling needs of the rest of the service, each behind a small interface
// so that the commands can be served (and tested) whatever implements them:
// - CRuleReaderWriter (service/rules/): the rule file's copy of the setting (read for
//   GetSetting, replaced and saved for SetSetting);
// - ScannerControl: the scanner's lifecycle (Restart and Stop commands, GetStatus);
// - AlertResponder: the alert desk that AlertResponse answers.
#pragma once

namespace tolvan {

class ScannerControl {
 public:
  // Starts the scanner, closing and re-opening one that runs. 0, or -1 when it could not
  // start (the scanner is then closed).
  virtual int RestartScanner() = 0;
  // Stops protection; the service keeps running and answering commands.
  virtual void StopScanner() = 0;
  virtual bool IsScannerRunning() = 0;
  virtual ~ScannerControl() = default;
};

class AlertResponder {
 public:
  // Answers the waiting alert `alert_id` with `answer_code` and `flags`. 0, or non-zero when
  // no alert with that ID is waiting.
  virtual int Respond(int alert_id, int answer_code, int flags) = 0;
  virtual ~AlertResponder() = default;
};

// Stands in until alerts are put to users: no alert is ever waiting.
class NoAlertResponder : public AlertResponder {
 public:
  int Respond(int, int, int) override { return -1; }
};

}  // namespace tolvan

// What the command handling needs of the rest of the service, each behind a small interface
// so that the commands can be served (and tested) whatever implements them:
// - CRuleReaderWriter (service/rules/): the rule file's copy of the setting (read for
//   GetSetting, replaced and saved for SetSetting);
// - ScannerControl: the scanner's lifecycle (Restart and Stop commands, GetStatus);
// - AlertResponder: the alert desk that AlertResponse answers;
// - LogEraser: the event log's writer, which DeleteLog empties.
#pragma once

#include "service/ui/pipe_server.h"

namespace tolvan {

// What Respond gives besides 0 (taken).
inline constexpr int kAlertNotWaiting = -1;     // no alert with that ID is waiting
inline constexpr int kAlertAnswerRefused = -2;  // the answerer may not give that answer
class CCommandPacket;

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
  // Answers the waiting alert `alert_id` with `answer_code` and `flags` on behalf of
  // `answerer`. 0, kAlertNotWaiting, or kAlertAnswerRefused (nothing changes then).
  virtual int Respond(int alert_id, int answer_code, int flags, const PipePeer& answerer) = 0;
  // The packet of the alert waiting now and the uid of the program's user (whom it
  // concerns): 0 with them in `out` and `*owner_uid`, -1 when none waits.
  virtual int GetWaitingAlert(CCommandPacket& out, uint32_t* owner_uid) = 0;
  virtual ~AlertResponder() = default;
};

class LogEraser {
 public:
  // Empties the event log on behalf of `requester` (the new log's first record names them).
  // 0, or -1 with *error naming the file and the reason.
  virtual int EraseLog(const PipePeer& requester, std::string* error) = 0;
  virtual ~LogEraser() = default;
};

// Stands in until alerts are put to users: no alert is ever waiting.
class NoAlertResponder : public AlertResponder {
 public:
  int Respond(int, int, int, const PipePeer&) override { return kAlertNotWaiting; }
  int GetWaitingAlert(CCommandPacket&, uint32_t*) override { return kAlertNotWaiting; }
};

}  // namespace tolvan

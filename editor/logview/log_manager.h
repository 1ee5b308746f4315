// The viewer's access to the event log: CLogReader reads one page (entries to skip, entries
// wanted, newest first), CLogDeleter deletes the log. CLogManager implements both over
// TolvanLog.log in the setting folder; one lock keeps a read and a delete apart.
//
// Entries are the records that parse whole; a torn or foreign fragment is passed over and
// counts for neither the skip nor the page, so the pages stay consistent.
//
// Who may read: the service creates the log readable by everyone who may see it (see
// docs/editor.md); a log this user may not read is reported with the system's reason, never
// shown as empty. Who may delete: the service's log is emptied by the service, which serves
// administrators only (root and its admin group); a log no running service writes is
// deleted by the editor itself (LogDeleteRoute). A refusal or failure is said, not silent.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "editor/logview/log_entry.h"
#include "tray/client/service_control.h"

namespace tolvan::logview {

class CLogReader {
 public:
  virtual ~CLogReader() = default;
  // Replaces `list` by up to `wanted` entries after skipping `skip`, newest first. The
  // count, or -1 with `error` set (a missing log is an empty one, not an error).
  virtual int Read(std::vector<LogEntry>& list, int skip, int wanted, std::string* error) = 0;
};

class CLogDeleter {
 public:
  virtual ~CLogDeleter() = default;
  // 0 (also when there was no log), or -1 with `error` the whole text to show under
  // "ログ削除エラー" (the files and the reasons, or the service's refusal).
  virtual int Delete(std::string* error) = 0;
};

class CLogManager : public CLogReader, public CLogDeleter {
 public:
  // `log_file` empty: TolvanLog.log in the setting folder of this machine, which the
  // service of this machine's runtime folder writes (asked through a client of its own,
  // connected only while deleting). A log file named here is nobody's until
  // SetServiceControl says whose it is.
  explicit CLogManager(std::string log_file = {});
  ~CLogManager() override;

  // The log is the one `service` writes (null: no service's). Not owned; it must outlive
  // the manager and is used as it is (connected or not).
  void SetServiceControl(CServiceControl* service);

  int Read(std::vector<LogEntry>& list, int skip, int wanted, std::string* error) override;
  // Empties the log: through the service when it writes this log and answers, else the
  // editor deletes TolvanLog.log and the rotated files itself (up to 5 tries each, 50 ms
  // apart).
  int Delete(std::string* error) override;

 private:
  std::mutex lock_;
  std::string log_file_;
  bool machine_log_ = false;        // the machine's log: its service is asked by own_service_
  CServiceControl* service_ = nullptr;
  std::unique_ptr<CServiceControl> own_service_;
};

}  // namespace tolvan::logview

// The viewer's access to the event log: CLogReader reads one page (entries to skip, entries
// wanted, newest first), CLogDeleter deletes the log. CLogManager implements both over
// TolvanLog.log in the setting folder; one lock keeps a read and a delete apart.
//
// Entries are the records that parse whole; a torn or foreign fragment is passed over and
// counts for neither the skip nor the page, so the pages stay consistent.
//
// Who may read: the service creates the log readable by everyone who may see it (see
// docs/editor.md); a log this user may not read is reported with the system's reason, never
// shown as empty. Who may delete: the setting folder belongs to root, so only an
// administrator's editor deletes the log; anyone else gets the reason, not silence.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "editor/logview/log_entry.h"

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
  // 0 (also when there was no log), or -1 with `error` naming the file and the reason.
  virtual int Delete(std::string* error) = 0;
};

class CLogManager : public CLogReader, public CLogDeleter {
 public:
  // `log_file` empty: TolvanLog.log in the setting folder of this machine.
  explicit CLogManager(std::string log_file = {});

  int Read(std::vector<LogEntry>& list, int skip, int wanted, std::string* error) override;
  // Deletes TolvanLog.log and the service's rotated files (TolvanLog.log.1, …): up to 5
  // tries each, 50 ms apart.
  int Delete(std::string* error) override;

  const std::string& GetLogFile() const { return log_file_; }

 private:
  std::mutex lock_;
  std::string log_file_;
};

}  // namespace tolvan::logview

// LogFileQueue: hands whole event-log records to a writer thread of its own, which appends
// them to TolvanLog.log and rotates the file by size. No caller — above all no thread that
// judges an access — ever waits on the disk: Post only queues.
//
// The queue is bounded, and nothing is retried: a record that finds the queue full, or
// that cannot be written (a full disk, a folder where the file should be), is dropped and
// counted. The first loss of an outage is reported at once; when a record can be written
// again, the count lost since is reported, to the report sink and as a record in the file.
//
// Rotation keeps the log from filling the data folder: before a record would take the file
// past `max_bytes`, TolvanLog.log becomes TolvanLog.log.1 (.1 becomes .2, and so on; the
// oldest beyond `keep_files` goes). Only this thread appends, and it rotates only between
// two appends, so every file holds whole records.
//
// Erasing the log is queued like a record, so it too happens on the writer thread between
// two appends: records posted before it are written and then erased, records posted after
// it go to the emptied file, and none is ever torn or lost by it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tolvan {

// Rotated files an erase looks for: the most TOLVAN_LOG_KEEP_FILES allows, so that files
// kept under a larger limit of an earlier start go too.
inline constexpr int kMaxKeptLogFiles = 100;

struct LogFileLimits {
  uint64_t max_bytes = 16ull << 20;  // one file; a single larger record still fits whole
  int keep_files = 4;                // rotated files kept: TolvanLog.log.1 ... .keep_files
  size_t queue_records = 4096;       // records waiting for the writer
};

class LogFileQueue {
 public:
  struct Sinks {
    // The file's path, built anew for each batch (the folder may be created here); empty
    // with *error set when there is none.
    std::function<std::string(std::string* error)> path;
    // A report for the system log (losses, failed rotations). Called on the writer thread.
    std::function<void(const std::string& text)> report;
    // The whole record that tells the file how many records were lost.
    std::function<std::string(const std::string& text)> loss_record;
  };

  LogFileQueue(Sinks sinks, LogFileLimits limits);
  // Lets the writer finish what is queued, waiting a bounded time; a writer stuck on the
  // disk is left behind (it owns everything it still uses).
  ~LogFileQueue();
  LogFileQueue(const LogFileQueue&) = delete;
  LogFileQueue& operator=(const LogFileQueue&) = delete;

  // Queues one whole record. Never waits on the disk: false when it was dropped.
  bool Post(std::string record);
  // Records lost so far: dropped from a full queue or not written.
  uint64_t Lost() const;
  // Waits until every record queued before the call has been handled, at most `limit`.
  bool Flush(std::chrono::milliseconds limit);

  // Empties the log: removes the rotated files (the oldest first) and cuts TolvanLog.log to
  // nothing (keeping its owner and mode), then appends `first_record` (when not empty) as
  // the new log's first record. Queued even when the queue is full; waits at most `limit`
  // for the writer. 0, or -1 with *error saying why (a writer that did not answer in time
  // still erases once it gets there). The loss count is the service's, not the file's: an
  // erase does not reset it, and a pending loss notice still reaches the next record.
  int Erase(std::string first_record, std::chrono::milliseconds limit, std::string* error);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Reads the limits from the environment: TOLVAN_LOG_MAX_BYTES (4096 or more) and
// TOLVAN_LOG_KEEP_FILES (1 to 100); a missing or malformed value keeps the default.
LogFileLimits LogFileLimitsFromEnvironment();

}  // namespace tolvan

// CLogFileReader: walks TolvanLog.log from its end towards its start, one record at a
// time, without reading the whole file: it reads 2048-byte steps from before what it has
// read so far and cuts the newest record off its buffer. The buffer grows for a record
// longer than a step (up to kMaxEntryBytes; a longer stretch without any record start is
// passed over as damage).
//
// A record starts where a line is exactly "[LogEntry]": at the start of the file or right
// after a line break. Values are escaped (no raw line break can be in one), so a program
// or file name containing "[LogEntry]" cannot split a record in two.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace tolvan::logview {

class CLogFileReader {
 public:
  enum class OpenResult { kOpened, kMissing, kFailed };

  CLogFileReader() = default;
  ~CLogFileReader();
  CLogFileReader(const CLogFileReader&) = delete;
  CLogFileReader& operator=(const CLogFileReader&) = delete;

  // Opens `path` for reading, positioned at its end. kFailed sets error() (the path and
  // the system's reason). A symbolic link or anything but a regular file is refused.
  OpenResult Open(const std::string& path);
  void Close();

  // The next record walking backwards (newest first); false at the start of the file, or
  // on a read error (error() then says which).
  bool NextEntry(std::string& record);

  const std::string& error() const { return error_; }

 private:
  bool ReadMore();
  // Index of the last record start in [begin_, limit), or npos.
  size_t FindRecordStart() const;

  int fd_ = -1;
  std::string path_;
  off_t position_ = 0;  // file offset of storage_[begin_]
  std::vector<char> storage_;
  size_t begin_ = 0;    // unconsumed bytes are storage_[begin_, end_)
  size_t end_ = 0;
  size_t checked_ = 0;  // no record starts at an index >= checked_ (below end_)
  std::string error_;
};

}  // namespace tolvan::logview

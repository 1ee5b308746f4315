#include "editor/logview/log_file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <string_view>

#include "editor/logview/log_texts.h"
#include "service/log/log_record.h"

namespace tolvan::logview {

namespace {

// Every entry begins with this line.
constexpr std::string_view kMarker = kLogEntryHeader;

std::string Reason(const std::string& path, int err) {
  return path + ": " + std::strerror(err);
}

}  // namespace

CLogFileReader::~CLogFileReader() { Close(); }

void CLogFileReader::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  storage_.clear();
  begin_ = end_ = checked_ = 0;
  position_ = 0;
}

CLogFileReader::OpenResult CLogFileReader::Open(const std::string& path) {
  Close();
  error_.clear();
  path_ = path;
  // O_NONBLOCK: a FIFO put in the file's place must not hang the viewer.
  fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd_ < 0) {
    if (errno == ENOENT) return OpenResult::kMissing;
    error_ = Reason(path, errno == ELOOP ? EINVAL : errno);
    return OpenResult::kFailed;
  }
  struct stat facts {};
  const bool looked = fstat(fd_, &facts) == 0;
  if (!looked || !S_ISREG(facts.st_mode)) {
    error_ = Reason(path, looked ? EINVAL : errno);
    Close();
    return OpenResult::kFailed;
  }
  position_ = facts.st_size;
  return OpenResult::kOpened;
}

bool CLogFileReader::ReadMore() {
  if (position_ == 0) return false;
  size_t step = position_ < static_cast<off_t>(kReadStep) ? static_cast<size_t>(position_) : kReadStep;
  if (begin_ < step) {
    // Room in front: the unconsumed bytes move to the back of a buffer twice as large, so
    // a long record costs a linear amount of copying overall.
    size_t used = end_ - begin_;
    size_t size = std::max(used * 2, used + step + kReadStep);
    std::vector<char> grown(size);
    std::memcpy(grown.data() + size - used, storage_.data() + begin_, used);
    checked_ = checked_ - begin_ + (size - used);
    begin_ = size - used;
    end_ = size;
    storage_.swap(grown);
  }
  off_t from = position_ - static_cast<off_t>(step);
  size_t done = 0;
  while (done < step) {
    ssize_t got = pread(fd_, storage_.data() + begin_ - step + done, step - done, from + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // The file shrank under us (deleted and written anew, or cut): what is left of it
      // is not the file this walk started on.
      error_ = Reason(path_, got < 0 ? errno : EIO);
      return false;
    }
    done += static_cast<size_t>(got);
  }
  begin_ -= step;
  position_ = from;
  return true;
}

size_t CLogFileReader::FindRecordStart() const {
  std::string_view all(storage_.data() + begin_, end_ - begin_);
  size_t limit = checked_ - begin_;  // starts at or after this index were ruled out
  size_t from = std::min(limit + kMarker.size() - 1, all.size());
  std::string_view region = all.substr(0, from);
  size_t at = region.size();
  while (at > 0) {
    size_t found = region.rfind(kMarker, at - 1);
    if (found == std::string_view::npos || found >= limit) {
      if (found == std::string_view::npos) return std::string_view::npos;
      at = found;
      continue;
    }
    bool line_start = found == 0 ? position_ == 0 : all[found - 1] == '\n';
    if (line_start) return begin_ + found;
    at = found;
  }
  return std::string_view::npos;
}

bool CLogFileReader::NextEntry(std::string& record) {
  if (fd_ < 0) return false;
  if (storage_.empty()) {
    storage_.resize(kReadStep);
    begin_ = end_ = checked_ = storage_.size();
  }
  for (;;) {
    size_t start = FindRecordStart();
    if (start != std::string_view::npos) {
      record.assign(storage_.data() + start, end_ - start);
      end_ = checked_ = start;
      return true;
    }
    // Only the first byte may still turn out to start a record once the byte before it
    // is known.
    checked_ = begin_ + (end_ > begin_ ? 1 : 0);
    if (end_ - begin_ > kMaxEntryBytes) {
      end_ = checked_ = begin_;  // damage: no record starts in this stretch
    }
    if (!ReadMore()) return false;
  }
}

}  // namespace tolvan::logview

#include "platform/append_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace tolvan::platform {

namespace {

std::string Reason(const std::string& what, const std::string& path, int err) {
  return what + " " + path + ": " + std::strerror(err);
}

// Offset just after the last `terminator` in the file's first `size` bytes, 0 when there
// is none; -1 on a read error. Reads backwards in blocks; runs only after a crash.
off_t EndOfLastRecord(int fd, off_t size, std::string_view terminator) {
  constexpr off_t kBlock = 64 * 1024;
  const off_t overlap = static_cast<off_t>(terminator.size()) - 1;
  std::vector<char> buffer;
  off_t end = size;
  while (end > 0) {
    off_t begin = end > kBlock ? end - kBlock : 0;
    off_t length = end - begin;
    buffer.resize(static_cast<size_t>(length));
    ssize_t n = pread(fd, buffer.data(), buffer.size(), begin);
    if (n != static_cast<ssize_t>(length)) return -1;
    std::string_view block(buffer.data(), buffer.size());
    size_t at = block.rfind(terminator);
    if (at != std::string_view::npos) {
      return begin + static_cast<off_t>(at + terminator.size());
    }
    if (begin == 0) break;
    end = begin + overlap;  // a terminator may straddle two blocks
  }
  return 0;
}

// Whether the bytes of the file from `from` to `size` are what a cut-short append of this
// writer leaves behind: a beginning of `head`, or `head` followed by lines that all end in
// CR LF (the records escape every other line break). 1 yes, 0 no, -1 on a read error.
int IsOwnFragment(int fd, off_t from, off_t size, std::string_view head) {
  if (head.empty() || from >= size) return 0;
  constexpr off_t kBlock = 64 * 1024;
  std::vector<char> buffer;
  char previous = 0;
  for (off_t at = from; at < size;) {
    off_t length = size - at < kBlock ? size - at : kBlock;
    buffer.resize(static_cast<size_t>(length));
    if (pread(fd, buffer.data(), buffer.size(), at) != static_cast<ssize_t>(length)) return -1;
    std::string_view block(buffer.data(), buffer.size());
    if (at == from) {
      size_t compare = block.size() < head.size() ? block.size() : head.size();
      if (block.substr(0, compare) != head.substr(0, compare)) return 0;
      if (size - from < static_cast<off_t>(head.size())) return 1;  // part of the head only
    }
    for (char c : block) {
      if (c == '\n' && previous != '\r') return 0;
      previous = c;
    }
    at += length;
  }
  return 1;
}


}  // namespace

AppendResult AppendRecord(const std::string& path, std::string_view record,
                          std::string_view head, std::string_view terminator, unsigned mode) {
  AppendResult result;
  int fd = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, mode);
  if (fd < 0) {
    result.status = -1;
    result.error = Reason("cannot open", path, errno);
    return result;
  }
  auto fail = [&](const std::string& what, int err) {
    result.status = -1;
    result.error = Reason(what, path, err);
    close(fd);
    return result;
  };

  struct stat st{};
  if (fstat(fd, &st) != 0) return fail("cannot examine", errno);
  if (!S_ISREG(st.st_mode)) return fail("not a regular file:", EINVAL);
  off_t size = st.st_size;
  std::string fresh_line;  // goes in front of the record when the file ends mid-line
  if (size > 0 && !terminator.empty()) {
    char tail[64];
    size_t want = terminator.size() < sizeof(tail) ? terminator.size() : sizeof(tail);
    bool whole = size >= static_cast<off_t>(want) &&
                 pread(fd, tail, want, size - static_cast<off_t>(want)) ==
                     static_cast<ssize_t>(want) &&
                 std::string_view(tail, want) == terminator.substr(terminator.size() - want);
    if (!whole) {
      off_t keep = EndOfLastRecord(fd, size, terminator);
      if (keep < 0) return fail("cannot read", errno != 0 ? errno : EIO);
      int own = IsOwnFragment(fd, keep, size, head);
      if (own < 0) return fail("cannot read", errno != 0 ? errno : EIO);
      if (own == 1) {
        if (ftruncate(fd, keep) != 0) return fail("cannot cut an incomplete record from", errno);
        result.repaired = static_cast<size_t>(size - keep);
        size = keep;
      }
      // Anything else after the last record (lines added by hand, another line-ending
      // style) stays; the record starts on a line of its own.
      char last = 0;
      if (size > 0 && pread(fd, &last, 1, size - 1) != 1)
        return fail("cannot read", errno != 0 ? errno : EIO);
      if (size > 0 && last != '\n') fresh_line = "\r\n";
    }
  }
  std::string joined;
  if (!fresh_line.empty()) {
    joined = fresh_line;
    joined.append(record);
    record = joined;
  }

  ssize_t n = write(fd, record.data(), record.size());
  if (n < 0) return fail("cannot write", errno);
  if (static_cast<size_t>(n) != record.size()) {
    // Take the fragment back out at once (the next append would cut it otherwise).
    struct stat now{};
    if (fstat(fd, &now) == 0 && now.st_size >= n) {
      if (ftruncate(fd, now.st_size - n) != 0) { /* left to the next append */ }
    }
    close(fd);
    result.status = -1;
    result.error = "short write to " + path + ": " + std::to_string(n) + " of " +
                   std::to_string(record.size()) + " bytes (disk full?)";
    return result;
  }
  if (close(fd) != 0) {
    result.status = -1;
    result.error = Reason("cannot close", path, errno);
  }
  return result;
}

}  // namespace tolvan::platform

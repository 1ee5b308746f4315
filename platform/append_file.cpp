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

}  // namespace

AppendResult AppendRecord(const std::string& path, std::string_view record,
                          std::string_view terminator, unsigned mode) {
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
      if (ftruncate(fd, keep) != 0) return fail("cannot cut an incomplete record from", errno);
      result.repaired = static_cast<size_t>(size - keep);
    }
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

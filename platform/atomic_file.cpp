/*
 * Replaces a file by writing a uniquely named temporary beside it, flushing it, renaming it over
 * the target and then flushing the folder so the rename lasts; also reads a whole regular file up
 * to a size cap. Each failure sets an error text naming the file and the system's reason, plus a
 * FileStep telling which step failed.
 */
#include "platform/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvan::platform {

namespace {

int Fail(std::string* error, FileStep* failed_step, FileStep step, const std::string& what,
         const std::string& path, int error_number) {
  if (error) *error = what + " " + path + ": " + std::strerror(error_number);
  if (failed_step) *failed_step = step;
  return -1;
}

// Gives the folder to flush after the rename: "a" gives ".", "/a" gives "/", "x/y/a" gives "x/y".
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Writes all of `bytes`; a write that makes no progress counts as a full disk.
int WriteAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    // A write that returns 0 makes no progress; reporting ENOSPC ends the loop instead of
    // spinning.
    if (n == 0) {
      errno = ENOSPC;
      return -1;
    }
    done += static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

int WriteFileAtomically(const std::string& path, std::string_view bytes, std::string* error,
                        FileStep* failed_step) {
  if (failed_step) *failed_step = FileStep::kNone;
  // Together with the process id, the counter keeps temporary names distinct across threads and
  // processes.
  static std::atomic<unsigned> counter{0};
  const std::string folder = FolderOf(path);

  struct stat old{};
  // When the target exists, its permission bits are copied to the temporary so the replacement
  // keeps them; otherwise the new file gets 0666 less the umask.
  const bool replacing = ::stat(path.c_str(), &old) == 0;

  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = path + ".tmp-" + std::to_string(::getpid()) + "-" +
           std::to_string(counter.fetch_add(1));
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    // Only a name already taken is retried, with the next counter value, at most 100 times; any
    // other open error stops at once.
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return Fail(error, failed_step, FileStep::kOpen, "cannot create", temp, errno);

  auto abandon = [&](FileStep step, const char* what, const std::string& name) {
    // errno is saved first because close and unlink may change it before the message is built.
    int saved = errno;
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return Fail(error, failed_step, step, what, name, saved);
  };

  if (replacing && ::fchmod(fd, old.st_mode & 07777) != 0) {
    return abandon(FileStep::kOpen, "cannot set the mode of", temp);
  }
  if (WriteAll(fd, bytes) != 0) return abandon(FileStep::kWrite, "cannot write", temp);
  if (::fsync(fd) != 0) return abandon(FileStep::kSync, "cannot flush", temp);
  int closed = ::close(fd);
  // fd is cleared so that abandon does not close it a second time.
  fd = -1;
  if (closed != 0) return abandon(FileStep::kClose, "cannot close", temp);
  // rename replaces the target in one step, so readers see either the old content or all of the
  // new.
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    return abandon(FileStep::kRename, "cannot replace", path);
  }
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A failure from here on leaves the new content in place; only the folder flush is reported as
  // failed.
  if (dir < 0) return Fail(error, failed_step, FileStep::kSyncFolder, "cannot open folder", folder, errno);
  int synced = ::fsync(dir);
  int saved = errno;
  ::close(dir);
  if (synced != 0) return Fail(error, failed_step, FileStep::kSyncFolder, "cannot flush folder", folder, saved);
  return 0;
}

int ReadWholeFile(const std::string& path, size_t max_bytes, std::string* bytes,
                  std::string* error, FileStep* failed_step) {
  if (failed_step) *failed_step = FileStep::kNone;
  bytes->clear();
  // Neither a final symbolic link nor anything but a regular file is read: a FIFO or a
  // device put in the file's place must not hold the reader (O_NONBLOCK makes the open
  // itself return; the type check refuses it before any read).
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ELOOP) {
      if (error) *error = "cannot open " + path + ": a symbolic link, not followed";
      if (failed_step) *failed_step = FileStep::kOpen;
      return -1;
    }
    return Fail(error, failed_step, FileStep::kOpen, "cannot open", path, errno);
  }
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    int saved = errno;
    ::close(fd);
    return Fail(error, failed_step, FileStep::kOpen, "cannot examine", path, saved);
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return Fail(error, failed_step, FileStep::kOpen, "cannot open", path, EISDIR);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    if (error) *error = "cannot open " + path + ": not a regular file (a FIFO, socket or device)";
    if (failed_step) *failed_step = FileStep::kOpen;
    return -1;
  }
  // The reservation trusts only a size within the cap, and the loop still enforces max_bytes
  // because the file can grow while it is read.
  if (static_cast<size_t>(st.st_size) <= max_bytes) {
    bytes->reserve(static_cast<size_t>(st.st_size));
  }
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof(buffer));
    if (n < 0) {
      if (errno == EINTR) continue;
      int saved = errno;
      ::close(fd);
      bytes->clear();
      return Fail(error, failed_step, FileStep::kRead, "cannot read", path, saved);
    }
    if (n == 0) break;
    // A read that would pass max_bytes fails with kTooLarge and an empty result: with a cap of 10,
    // a 10-byte file is read and an 11-byte one fails.
    if (bytes->size() + static_cast<size_t>(n) > max_bytes) {
      ::close(fd);
      bytes->clear();
      if (error) *error = "file " + path + " is larger than " + std::to_string(max_bytes) + " bytes";
      if (failed_step) *failed_step = FileStep::kTooLarge;
      return -1;
    }
    bytes->append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return 0;
}

}  // namespace tolvan::platform

#include "platform/fanotify_group.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace tolvan::platform {
namespace {

// FAN_ONDIR: opens of folders are judged too (a rule may refuse them, or accept them by
// its AcceptDirectory option); without it the kernel never asks about a folder.
constexpr uint64_t kPermissionMask = FAN_OPEN_PERM | FAN_OPEN_EXEC_PERM | FAN_ONDIR;
// Taken off a filesystem mark to leave its exec-only part in place.
constexpr uint64_t kOpenMask = FAN_OPEN_PERM | FAN_ONDIR;

std::string Reason(const char* what, const std::string& path) {
  std::string text = what;
  if (!path.empty()) text += " " + path;
  text += ": ";
  text += std::strerror(errno);
  return text;
}

}  // namespace

FanotifyGroup::~FanotifyGroup() { Close(); }

int FanotifyGroup::Open(std::string* error) {
  Close();
  fd_ = fanotify_init(FAN_CLASS_CONTENT | FAN_REPORT_TID | FAN_UNLIMITED_QUEUE | FAN_CLOEXEC |
                          FAN_NONBLOCK,
                      O_RDONLY | O_LARGEFILE | O_CLOEXEC);
  if (fd_ < 0) {
    if (error) *error = Reason("fanotify_init", "");
    return -1;
  }
  return 0;
}

int FanotifyGroup::ChangeFilesystemMark(unsigned action, uint64_t mask, const std::string& path,
                                        const char* what, std::string* error) {
  if (fanotify_mark(fd_, action | FAN_MARK_FILESYSTEM, mask, AT_FDCWD,
                    path.c_str()) != 0) {
    if (error) *error = Reason(what, path);
    return -1;
  }
  return 0;
}

int FanotifyGroup::MarkFilesystem(const std::string& path, std::string* error) {
  return ChangeFilesystemMark(FAN_MARK_ADD, kPermissionMask, path,
                              "cannot mark the filesystem of", error);
}

int FanotifyGroup::UnmarkFilesystem(const std::string& path, std::string* error) {
  return ChangeFilesystemMark(FAN_MARK_REMOVE, kOpenMask, path,
                              "cannot unmark the filesystem of", error);
}

int FanotifyGroup::MarkFilesystemExecs(const std::string& path, std::string* error) {
  return ChangeFilesystemMark(FAN_MARK_ADD, FAN_OPEN_EXEC_PERM, path,
                              "cannot mark the filesystem of", error);
}

int FanotifyGroup::UnmarkFilesystemExecs(const std::string& path, std::string* error) {
  return ChangeFilesystemMark(FAN_MARK_REMOVE, kPermissionMask, path,
                              "cannot unmark the filesystem of", error);
}

int FanotifyGroup::MarkFolder(int dir_fd) {
  return fanotify_mark(fd_, FAN_MARK_ADD | FAN_MARK_ONLYDIR,
                       kPermissionMask | FAN_EVENT_ON_CHILD, dir_fd, nullptr);
}

int FanotifyGroup::MarkInode(int dir_fd, const char* name) {
  return fanotify_mark(fd_, FAN_MARK_ADD | (name ? FAN_MARK_DONT_FOLLOW : 0u),
                       FAN_OPEN_PERM | FAN_OPEN_EXEC_PERM, dir_fd, name);
}

int FanotifyGroup::UnmarkFolder(int dir_fd) {
  return fanotify_mark(fd_, FAN_MARK_REMOVE | FAN_MARK_ONLYDIR,
                       kPermissionMask | FAN_EVENT_ON_CHILD, dir_fd, nullptr);
}

int FanotifyGroup::IgnoreInode(int fd) {
  // FAN_MARK_IGNORE_SURV: a write to the file does not change whether a record can cover
  // its name, so the mark survives modification. Evictable: the mark does not pin the
  // inode, so an idle file leaves the inode cache as it would without us.
  // A folder's own opens are events "on a directory": its ignore mask needs FAN_ONDIR to
  // hold them back (and, without FAN_EVENT_ON_CHILD, holds back nothing of what it holds).
  struct stat st{};
  if (fstat(fd, &st) != 0) return -1;
  const uint64_t mask = S_ISDIR(st.st_mode) ? FAN_OPEN_PERM | FAN_ONDIR : FAN_OPEN_PERM;
  if (fanotify_mark(fd_, FAN_MARK_ADD | FAN_MARK_IGNORE_SURV | FAN_MARK_EVICTABLE, mask, fd,
                    nullptr) == 0)
    return 0;
  // A covered folder's own mark is not evictable, and the kernel will not make it so: the
  // ignore part joins that mark (which pins the inode already).
  if (errno != EEXIST) return -1;
  return fanotify_mark(fd_, FAN_MARK_ADD | FAN_MARK_IGNORE_SURV, mask, fd, nullptr);
}

int FanotifyGroup::RemoveIgnore(int dir_fd, const char* name) {
  struct stat st{};
  if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  const uint64_t mask = S_ISDIR(st.st_mode) ? FAN_OPEN_PERM | FAN_ONDIR : FAN_OPEN_PERM;
  return fanotify_mark(fd_, FAN_MARK_REMOVE | FAN_MARK_IGNORE | FAN_MARK_DONT_FOLLOW, mask,
                       dir_fd, name);
}

int FanotifyGroup::FlushInodeMarks() {
  return fanotify_mark(fd_, FAN_MARK_FLUSH, 0, AT_FDCWD, nullptr);
}

int FanotifyGroup::Read(FanotifyEvent* out, int max) {
  if (fd_ < 0 || max <= 0) return 0;
  // Never read more than `max` events' worth: events left in the kernel stay queued for
  // the next call, and a read never returns half an event.
  size_t room = static_cast<size_t>(max) * sizeof(fanotify_event_metadata);
  if (room > sizeof(buffer_)) room = sizeof(buffer_);
  ssize_t n = read(fd_, buffer_, room);
  if (n < 0) {
    if (errno == EAGAIN || errno == EINTR) return 0;
    return -1;
  }
  int count = 0;
  auto* meta = reinterpret_cast<fanotify_event_metadata*>(buffer_);
  while (FAN_EVENT_OK(meta, n) && count < max) {
    if (meta->vers != FANOTIFY_METADATA_VERSION) {
      if (meta->fd >= 0) close(meta->fd);
    } else {
      FanotifyEvent& e = out[count++];
      e.fd = meta->fd;
      e.tid = static_cast<uint32_t>(meta->pid);
      e.exec = (meta->mask & FAN_OPEN_EXEC_PERM) != 0;
      e.overflow = (meta->mask & FAN_Q_OVERFLOW) != 0;
    }
    meta = FAN_EVENT_NEXT(meta, n);
  }
  return count;
}

int FanotifyGroup::Respond(int event_fd, bool allow) {
  fanotify_response response{};
  response.fd = event_fd;
  response.response = allow ? FAN_ALLOW : FAN_DENY;
  for (;;) {
    ssize_t n = write(fd_, &response, sizeof(response));
    if (n == static_cast<ssize_t>(sizeof(response))) return 0;
    if (n < 0 && errno == EINTR) continue;
    return -1;
  }
}

void FanotifyGroup::Close() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
}

}  // namespace tolvan::platform

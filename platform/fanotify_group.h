// One fanotify permission group: the interception point of TolvanFilter.
//
// The group is created with FAN_CLASS_CONTENT | FAN_REPORT_TID | FAN_UNLIMITED_QUEUE |
// FAN_CLOEXEC | FAN_NONBLOCK and listens for FAN_OPEN_PERM and FAN_OPEN_EXEC_PERM, of
// files and folders alike (FAN_ONDIR), on whole filesystems (FAN_MARK_FILESYSTEM) or on
// single folders and their direct children (FAN_EVENT_ON_CHILD). A filesystem whose opens
// need not all be judged keeps an exec-only mark: every exec is still seen, while an
// ordinary open stops at the kernel's mask test instead of walking the marks. Every
// permission event read from the group holds the opener in the kernel until Respond() is
// called for its descriptor; closing the group lets every outstanding opener proceed.
// This class owns the group descriptor only: the event descriptors it hands out belong to
// the caller, who answers and closes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tolvan::platform {

// One permission event as read from the group.
struct FanotifyEvent {
  int fd = -1;         // descriptor of the opened file (owned by the reader)
  uint32_t tid = 0;    // thread that opens (FAN_REPORT_TID)
  bool exec = false;   // FAN_OPEN_EXEC_PERM: the file is opened to be executed
  bool overflow = false;  // queue overflow notice (no descriptor, nothing to answer)
};

class FanotifyGroup {
 public:
  FanotifyGroup() = default;
  ~FanotifyGroup();
  FanotifyGroup(const FanotifyGroup&) = delete;
  FanotifyGroup& operator=(const FanotifyGroup&) = delete;

  // Creates the group. Returns 0, or -1 with `error` naming the reason (needs root).
  int Open(std::string* error);

  // Marks (or unmarks) the whole filesystem that holds `path` for open permission events
  // of its files and folders.
  int MarkFilesystem(const std::string& path, std::string* error);
  int UnmarkFilesystem(const std::string& path, std::string* error);

  // Marks the whole filesystem that holds `path` for exec permission events only: opens
  // that are not executions pass it at the cost of one mask test. UnmarkFilesystem keeps
  // this mark (it takes off the open events only); UnmarkFilesystemExecs takes it off.
  int MarkFilesystemExecs(const std::string& path, std::string* error);
  int UnmarkFilesystemExecs(const std::string& path, std::string* error);

  // Marks (or unmarks) the folder `dir_fd` for open permission events of itself and of its
  // direct children (not of deeper files: each folder below needs a mark of its own).
  // The mark is an inode mark: FlushInodeMarks drops it too. 0, or -1 (errno kept).
  int MarkFolder(int dir_fd);
  int UnmarkFolder(int dir_fd);
  // Marks the file `name` in `dir_fd` (not followed; `name` null: `dir_fd` itself) for its
  // own open permission events, whatever folder it is opened through (its other names).
  int MarkInode(int dir_fd, const char* name);

  // Puts an evictable ignore mark on the inode of `fd`: opens of that inode stop reaching
  // this group until the mark is flushed or the kernel evicts the inode. Executions of it
  // still come: the filter must see every exec. On a folder the mark holds back the
  // folder's own opens only, never those of what it holds.
  int IgnoreInode(int fd);

  // Takes the ignore mark off the file `name` in the folder `dir_fd` (not followed), if it
  // has one: a file that gets a name in a protected place must be examined again.
  // 0, or -1 (errno ENOENT when it had none).
  int RemoveIgnore(int dir_fd, const char* name);

  // Drops every inode mark of the group (the ignore marks); filesystem marks stay.
  int FlushInodeMarks();

  // Reads up to `max` events into `out` without waiting. Returns the number read, 0 when
  // none is queued, -1 on a read failure (errno kept).
  int Read(FanotifyEvent* out, int max);

  // Answers a permission event: allow, or deny (the opener's call fails with EPERM).
  // Returns 0, or -1 when the kernel refused the answer (errno kept).
  int Respond(int event_fd, bool allow);

  // Closes the group: the kernel then allows every event that is still outstanding.
  void Close();

  int fd() const { return fd_; }

 private:
  int ChangeFilesystemMark(unsigned action, uint64_t mask, const std::string& path,
                           const char* what, std::string* error);

  int fd_ = -1;
  // Read buffer kept between calls: whole events only, never split.
  alignas(8) unsigned char buffer_[8192];
};

}  // namespace tolvan::platform

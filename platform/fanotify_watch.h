// A fanotify notification group that reports changes of names and files by file handle:
// TolvanFilter's view of renames, links, deletions and attribute changes, which fanotify
// cannot hold up but can tell about.
//
// The group is created with FAN_REPORT_DFID_NAME | FAN_REPORT_FID | FAN_REPORT_TARGET_FID:
// an event on a name carries the folder's handle, the name and the handle of the file it
// names; an event on a file carries the file's handle. Handles identify an inode together
// with its generation, so a reused inode number never looks like the file it was before.
// Marks are on folders (with events on their children) and on single files, never on a
// whole filesystem. Nothing here waits: the group is non-blocking.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan::platform {

// A file's identity: its device and its file handle (which holds the inode's generation).
struct FileKey {
  static constexpr size_t kMaxHandle = 32;
  uint64_t dev = 0;
  int32_t type = 0;
  uint32_t length = 0;
  uint8_t bytes[kMaxHandle] = {};

  bool operator==(const FileKey& o) const {
    return dev == o.dev && type == o.type && length == o.length &&
           std::memcmp(bytes, o.bytes, length) == 0;
  }
};

struct FileKeyHash {
  size_t operator()(const FileKey& k) const {
    uint64_t h = 1469598103934665603ull ^ k.dev ^ (static_cast<uint64_t>(k.type) << 32);
    for (uint32_t i = 0; i < k.length; ++i) h = (h ^ k.bytes[i]) * 1099511628211ull;
    return static_cast<size_t>(h);
  }
};

// The key of the file open as `fd` on device `dev` (its st_dev). Allocates nothing.
// 0, or -1 (errno kept; EOVERFLOW when the handle is longer than FileKey holds).
int FileKeyOf(int fd, uint64_t dev, FileKey* out);
// The key of `name` in the folder `dir_fd` (not followed when it is a symbolic link), with
// its stat in *st. 0 / -1.
int FileKeyAt(int dir_fd, const char* name, FileKey* out, struct stat* st);
// Opens the file `key` names, through any descriptor `mount_fd` on its filesystem. -1
// (errno ESTALE) when the file no longer exists.
int OpenByKey(int mount_fd, const FileKey& key, int flags);

// One notification. Views point into the group's read buffer: valid until the next Read.
struct WatchEvent {
  uint64_t mask = 0;
  uint32_t pid = 0;
  bool has_folder = false;  // folder handle and name of the name the event is about
  FileKey folder;
  std::string_view name;
  bool has_file = false;  // the file the event is about (the target of a name event)
  FileKey file;
};

class FanotifyWatch {
 public:
  FanotifyWatch() = default;
  ~FanotifyWatch();
  FanotifyWatch(const FanotifyWatch&) = delete;
  FanotifyWatch& operator=(const FanotifyWatch&) = delete;

  // Creates the group. 0, or -1 with `error` naming the reason.
  int Open(std::string* error);
  void Close();
  int fd() const { return fd_; }

  // Watches the folder open as `dir_fd` (a descriptor, O_PATH will not do): names that
  // appear in it, leave it or are deleted, and attribute changes and writes of what it
  // holds. Learns the folder's filesystem for Read. 0 / -1 (errno kept).
  int WatchFolder(int dir_fd);
  // Watches only names that appear in the folder `dir_fd` (create, moved to).
  int WatchArrivals(int dir_fd);
  // Watches the file open as `fd` (O_PATH will do) itself, whatever its names: attribute
  // changes, writes, and its deletion.
  int WatchFile(int fd);
  // Removes every mark of the group.
  void Unwatch();

  // Reads the waiting events into `out` (cleared first). Returns the count, 0 when none
  // waits, -1 on a read failure. Events of filesystems never learnt are dropped.
  int Read(std::vector<WatchEvent>* out);

 private:
  int Mark(unsigned flags, uint64_t mask, int dir_fd, const char* name);
  // Maps a filesystem id to its device, learnt from descriptors that were marked.
  bool DeviceOf(const void* fsid, uint64_t* dev) const;
  void Learn(int fd);

  int fd_ = -1;
  struct Filesystem {
    uint8_t fsid[8];
    uint64_t dev;
  };
  std::vector<Filesystem> filesystems_;
  alignas(8) unsigned char buffer_[16384];
};

}  // namespace tolvan::platform

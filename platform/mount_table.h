// The mounted filesystems of this machine, as /proc/self/mountinfo lists them, and which
// of them TolvanFilter intercepts: disk filesystems and tmpfs. Network filesystems, FUSE
// and pseudo filesystems (proc, sysfs, cgroup, devtmpfs, overlay, ...) are never marked,
// as the driver never attaches to a network volume.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace tolvan::platform {

struct MountEntry {
  uint64_t mount_id = 0;  // the mount's id in this table (the kernel reuses freed ids)
  unsigned major = 0;
  unsigned minor = 0;
  std::string mount_point;  // unescaped ("\040" → ' ')
  std::string fs_type;
  std::string source;
};

// Parses the text of a mountinfo file. Malformed lines are skipped.
std::vector<MountEntry> ParseMountInfo(std::string_view text);

// Reads /proc/self/mountinfo (or `path`). Returns 0, or -1 with `error` naming the file.
int ReadMountInfo(std::vector<MountEntry>* out, std::string* error,
                  const char* path = "/proc/self/mountinfo");

// True for filesystems whose files are local to this machine: tmpfs and disk
// filesystems. False for network, FUSE and pseudo filesystems.
bool IsLocalFilesystem(const MountEntry& entry);

// One mount point per local filesystem (a filesystem mounted at several places, e.g. by
// bind mounts, appears once: the first mount in the table).
std::vector<MountEntry> LocalFilesystems(const std::vector<MountEntry>& mounts);

// Device number of the filesystem holding `path` (stat st_dev); 0 when it cannot be read.
dev_t FilesystemOf(const std::string& path);

// What a mount point leads to: the filesystem's device (st_dev) and the mount's ids.
struct MountIdentity {
  dev_t dev = 0;
  uint64_t table_id = 0;   // the id mountinfo shows (reused once the mount is gone)
  uint64_t unique_id = 0;  // never reused (statx STATX_MNT_ID_UNIQUE, kernel 6.8+); 0: unknown
  bool operator==(const MountIdentity&) const = default;
};

// Opens `path` as an O_PATH folder descriptor and reads what it leads to into `out`: the
// caller checks the identity and then acts on that same object through the descriptor
// (e.g. by /proc/self/fd/N), so nothing mounted or unmounted in between is acted on. An
// O_PATH open reaches no fanotify permission group. Returns the descriptor (the caller
// closes it), or -1 with errno kept.
int OpenMountPoint(const std::string& path, MountIdentity* out);

// The mounts whose mount point is `root` or lies below it ("/" keeps them all).
std::vector<MountEntry> MountsBelow(const std::vector<MountEntry>& mounts,
                                    const std::string& root);

}  // namespace tolvan::platform

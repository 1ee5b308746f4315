// Marking of the local filesystems, at start and as new ones are mounted.
#include "driver/filter/filter_daemon_impl.h"

#include <errno.h>
#include <string.h>
#include <sys/sysmacros.h>

#include <cstring>
#include <unordered_set>

#include "platform/mount_table.h"

namespace tolvan {

using namespace daemon_detail;

void FilterDaemon::Impl::MarkInitial() {
  std::lock_guard lock(mark_mutex_);
  std::vector<platform::MountEntry> mounts;
  std::string error;
  if (platform::ReadMountInfo(&mounts, &error) != 0) {
    log_.Post(error);
    return;
  }
  std::unordered_set<uint64_t> present;
  for (const platform::MountEntry& m :
       platform::LocalFilesystems(platform::MountsBelow(mounts, options_.mounts_under))) {
    const uint64_t dev = makedev(m.major, m.minor);
    present.insert(dev);
    // Marked through a mount that is still in place: the same superblock. A device number
    // whose mount has gone (and perhaps come back, between two passes) may be a new
    // filesystem that reuses it (a stick plugged in again, a tmpfs made anew): it is
    // marked again, wide. Marking a superblock that is marked already changes nothing.
    if (mark_scope_.Current(dev)) continue;
    if (mark_scope_.Add(dev, m.mount_point, m.mount_id, &error) != 0) {
      log_.Post(error);  // e.g. a filesystem that cannot be marked: it stays unwatched
      continue;
    }
    log_.Postf("intercepting opens on %s (%s)", m.mount_point.c_str(), m.fs_type.c_str());
  }
  // Filesystems that are gone: their marks went with their superblocks.
  mark_scope_.KeepOnly(present);
}

}  // namespace tolvan

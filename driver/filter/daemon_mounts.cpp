// Marking of the local filesystems, at start and as new ones are mounted.
#include "driver/filter/filter_daemon_impl.h"

#include <errno.h>
#include <string.h>
#include <sys/sysmacros.h>

#include <cstring>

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
  for (const platform::MountEntry& m :
       platform::LocalFilesystems(platform::MountsBelow(mounts, options_.mounts_under))) {
    if (marked_.count({m.major, m.minor})) continue;
    if (mark_scope_.Add(makedev(m.major, m.minor), m.mount_point, &error) != 0) {
      log_.Post(error);  // e.g. a filesystem that cannot be marked: it stays unwatched
      continue;
    }
    marked_.insert({m.major, m.minor});
    log_.Postf("intercepting opens on %s (%s)", m.mount_point.c_str(), m.fs_type.c_str());
  }
}

}  // namespace tolvan

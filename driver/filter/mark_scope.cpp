/*
 * Keeps a map from device number to the mount point and mount identity each filesystem was added
 * through, and changes a fanotify filesystem mark only after Reach has reopened that mount point
 * and found the same mount there. Add checks the mount, marks the filesystem wide and bumps the
 * generation. Narrow compares the caller's generation under the lock before unmarking, so a
 * filesystem added between reading generation() and narrowing stops the whole narrowing. Widen and
 * Narrow drop entries whose mount is gone, and KeepOnly drops those the caller no longer sees; one
 * mutex guards the map and the generation.
 */
#include "driver/filter/mark_scope.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include "platform/descriptor_path.h"

namespace tolvan {

// Reopens by mount point instead of keeping a descriptor, then compares the identity the open
// reports with the recorded one; a mismatch means another mount, or the one below, is reached now.
int MarkScope::Reach(const Filesystem& fs, std::string* path) {
  platform::MountIdentity now;
  int fd = platform::OpenMountPoint(fs.mount_point, &now);
  if (fd < 0) return -1;
  if (!(now == fs.mount)) {
    close(fd);
    return -1;
  }
  *path = platform::DescriptorPath(fd);
  return fd;
}

int MarkScope::Add(uint64_t dev, const std::string& mount_point, uint64_t mount_id,
                   std::string* error) {
  Filesystem fs{mount_point, {}, true};
  int fd = platform::OpenMountPoint(mount_point, &fs.mount);
  if (fd < 0) {
    if (error) *error = "cannot open " + mount_point + ": " + strerror(errno);
    return -1;
  }
  // (A kernel before 5.8 tells no mount id: the device number is all there is to check.)
  const bool by_id = mount_id != 0 && fs.mount.table_id != 0;
  // Only one check decides: with both ids nonzero the mount ids are compared, otherwise the device
  // numbers, so mount_id 0 falls back to st_dev.
  if (by_id ? fs.mount.table_id != mount_id : fs.mount.dev != dev) {
    close(fd);
    if (error)
      *error = mount_point + " does not lead to the filesystem mounted there (unmounted, or "
                             "another is mounted over it)";
    return -1;
  }
  std::lock_guard lock(mutex_);
  // Marks through the descriptor's path, which names the mount just checked rather than whatever
  // mount_point leads to by now.
  const int result = group_->MarkFilesystem(platform::DescriptorPath(fd), nullptr);
  if (result != 0 && error)
    *error = "cannot mark the filesystem of " + mount_point + ": " + strerror(errno);
  close(fd);
  if (result != 0) return -1;
  // Re-adding a known device replaces its entry and still counts a generation, so a Narrow holding
  // an older generation refuses.
  filesystems_[dev] = std::move(fs);
  ++generation_;
  return 0;
}

uint64_t MarkScope::generation() {
  std::lock_guard lock(mutex_);
  return generation_;
}

bool MarkScope::Has(uint64_t dev) {
  std::lock_guard lock(mutex_);
  return filesystems_.count(dev) != 0;
}

bool MarkScope::Current(uint64_t dev) {
  int fd = OpenMountRoot(dev);
  if (fd < 0) return false;
  close(fd);
  return true;
}

int MarkScope::OpenMountRoot(uint64_t dev) {
  Filesystem fs;
  {
    std::lock_guard lock(mutex_);
    auto it = filesystems_.find(dev);
    if (it == filesystems_.end()) return -1;
    // Copied out so that Reach opens the mount point after the lock is released.
    fs = it->second;
  }
  std::string path;
  return Reach(fs, &path);
}

void MarkScope::KeepOnly(const std::unordered_set<uint64_t>& present) {
  std::lock_guard lock(mutex_);
  std::erase_if(filesystems_, [&](const auto& entry) { return !present.count(entry.first); });
}

int MarkScope::Widen(std::string* error) {
  std::lock_guard lock(mutex_);
  int result = 0;
  for (auto it = filesystems_.begin(); it != filesystems_.end();) {
    Filesystem& fs = it->second;
    if (fs.wide) {
      ++it;
      continue;
    }
    std::string path;
    int fd = Reach(fs, &path);
    if (fd < 0) {
      it = filesystems_.erase(it);  // unmounted: its mark went with it
      continue;
    }
    if (group_->MarkFilesystem(path, nullptr) == 0) {
      fs.wide = true;
    } else if (result == 0) {
      result = -1;
      if (error) *error = "cannot mark the filesystem of " + fs.mount_point + ": " + strerror(errno);
    }
    close(fd);
    ++it;
  }
  return result;
}

long MarkScope::Narrow(const std::unordered_set<uint64_t>& keep_wide, uint64_t seen) {
  std::lock_guard lock(mutex_);
  // A mismatch means Add ran after the caller read generation().
  if (generation_ != seen) return -1;
  long narrowed = 0;
  for (auto it = filesystems_.begin(); it != filesystems_.end();) {
    Filesystem& fs = it->second;
    if (!fs.wide || keep_wide.count(it->first)) {
      ++it;
      continue;
    }
    std::string path;
    int fd = Reach(fs, &path);
    if (fd < 0) {
      it = filesystems_.erase(it);  // unmounted: the path now names the filesystem below
      continue;
    }
    if (group_->UnmarkFilesystem(path, nullptr) == 0) {
      fs.wide = false;
      ++narrowed;
    }
    close(fd);
    ++it;
  }
  return narrowed;
}

}  // namespace tolvan

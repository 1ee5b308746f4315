#include "driver/filter/mark_scope.h"

namespace tolvan {

int MarkScope::Add(uint64_t dev, const std::string& mount_point, std::string* error) {
  std::lock_guard lock(mutex_);
  if (group_->MarkFilesystem(mount_point, error) != 0) return -1;
  filesystems_[dev] = Filesystem{mount_point, true};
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

int MarkScope::Widen(std::string* error) {
  std::lock_guard lock(mutex_);
  int result = 0;
  for (auto& [dev, fs] : filesystems_) {
    if (fs.wide) continue;
    std::string why;
    if (group_->MarkFilesystem(fs.mount_point, &why) == 0) {
      fs.wide = true;
    } else if (result == 0) {
      result = -1;
      if (error) *error = why;
    }
  }
  return result;
}

long MarkScope::Narrow(const std::unordered_set<uint64_t>& keep_wide, uint64_t seen) {
  std::lock_guard lock(mutex_);
  if (generation_ != seen) return -1;
  long narrowed = 0;
  for (auto& [dev, fs] : filesystems_) {
    if (!fs.wide || keep_wide.count(dev)) continue;
    if (group_->UnmarkFilesystem(fs.mount_point, nullptr) == 0) {
      fs.wide = false;
      ++narrowed;
    }
  }
  return narrowed;
}

}  // namespace tolvan

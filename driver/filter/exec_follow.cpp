/*
 * Per-thread memory of each thread's last allowed exec file, consumed by one Take.
 */
#include "driver/filter/exec_follow.h"

namespace tolvan {

void ExecFollow::Remember(uint32_t tid, dev_t dev, ino_t ino) {
  // Clears only once the size already exceeds kMaxThreads, so up to kMaxThreads + 1 entries can
  // stay.
  if (files_.size() > kMaxThreads) files_.clear();
  files_[tid] = {dev, ino};
}

bool ExecFollow::Take(uint32_t tid, dev_t* dev, ino_t* ino) {
  auto it = files_.find(tid);
  if (it == files_.end()) return false;
  *dev = it->second.first;
  *ino = it->second.second;
  files_.erase(it);
  return true;
}

}  // namespace tolvan

// MountWatch: tells the service when a new filesystem has been mounted, so that a running
// scanner can be restarted and its rules cover the new mount. It watches the mount table
// (/proc/self/mountinfo) on a thread of its own and calls back once things have been quiet
// for a while, so a burst of mounts (a disk with several partitions) costs one restart; a
// table that never falls quiet still calls back, kLongestWaitFactor quiet times after the
// burst's first new mount. Unmounts alone do not call back (unless asked to).
#pragma once

#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "platform/local_socket.h"

namespace tolvan::platform {

class MountWatch {
 public:
  static constexpr int kLongestWaitFactor = 10;

  MountWatch() = default;
  MountWatch(const MountWatch&) = delete;
  MountWatch& operator=(const MountWatch&) = delete;
  ~MountWatch() { Stop(); }

  // Starts watching `mountinfo`; `on_new_mount` runs on the watch thread, `quiet_ms` after
  // the last change of a burst that added at least one mount, and at the latest
  // kLongestWaitFactor * `quiet_ms` after its first new mount. -1 when it cannot be watched.
  int Start(std::function<void()> on_new_mount, int quiet_ms,
            const std::string& mountinfo = "/proc/self/mountinfo");
  void Stop();
  // From the next Start on, every change of the table counts as a new mount, unmounts
  // included: the kernel reuses freed mount ids, so an unmount and a mount read as one
  // change can leave the ids as they were.
  void CallBackOnEveryChange() { every_change_ = true; }

  // The mount IDs listed in a mountinfo text (first field of every line).
  static std::set<std::string> MountIds(const std::string& mountinfo_text);

 private:
  void Run();
  std::set<std::string> ReadIds();

  std::string path_;
  std::function<void()> callback_;
  int quiet_ms_ = 1000;
  bool every_change_ = false;
  UniqueFd stop_event_;
  UniqueFd table_;
  std::thread thread_;
  std::set<std::string> known_;
};

}  // namespace tolvan::platform

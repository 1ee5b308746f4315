// The open half of an allowed exec. An exec raises two fanotify events for the same thread
// and file: the exec and then an ordinary open. The exec is judged; the open that follows
// it passes without a second judgement. This remembers, per thread, which file its last
// allowed exec ran, until that thread's next open takes it or the table changes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <unordered_map>
#include <utility>

namespace tolvan {

class ExecFollow {
 public:
  // Thread `tid` was allowed to exec the file (`dev`, `ino`). Bounded: past kMaxThreads
  // remembered threads everything is forgotten (the opens then are simply judged).
  void Remember(uint32_t tid, dev_t dev, ino_t ino);
  // Whether `tid` has an exec remembered; its file in *dev / *ino. The entry goes either way
  // (only the very next open of the thread can be the exec's own).
  bool Take(uint32_t tid, dev_t* dev, ino_t* ino);
  void Clear() { files_.clear(); }
  size_t size() const { return files_.size(); }

  static constexpr size_t kMaxThreads = 4096;

 private:
  std::unordered_map<uint32_t, std::pair<dev_t, ino_t>> files_;
};

}  // namespace tolvan

// LsmMode: what TolvanFilter's daemon does in the BPF LSM mode, behind four calls from its
// event loop. It owns the guard (LsmGuard) and a covering thread that, whenever the rule
// table changes, finds the table's covered files and folders on disk (WalkCover) and puts
// them into the guard; covers that the new table no longer has are dropped after the walk,
// so a table change never leaves a protected file uncovered for a moment.
//
// A block the filter decided for a process and a file without asking anyone (table or
// cached verdict) is also put into the guard, so the next such open of that process is
// refused in the kernel without a round trip; these go when the table changes or the
// process ends or runs another program.
//
// Refusals read from the guard's ring buffer are logged with the process and its
// program, and each refusal of a covered file's change is handed to the daemon as a
// question (a write of that file by that process): the kernel cannot wait for the
// service, so the operation was refused at once; if the answer allows it (AllowRetry), a
// retry goes through.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "driver/core/rule_table.h"
#include "driver/filter/lsm/lsm_guard.h"

namespace tolvan {

class LsmMode {
 public:
  using Log = std::function<void(const std::string&)>;
  // Loads the guard; null with the reason in `why` where the kernel does not offer the BPF
  // LSM. `thread_started` runs first on the covering thread (the daemon then knows its
  // opens as its own).
  static std::unique_ptr<LsmMode> Start(Log log, std::function<void()> thread_started,
                                        std::string* why);
  ~LsmMode();
  LsmMode(const LsmMode&) = delete;
  LsmMode& operator=(const LsmMode&) = delete;

  // The table in force changed. Cheap: hands it to the covering thread.
  void OnTable(std::shared_ptr<const RuleSnapshot> table);
  // The filter refused the open `event_fd` of `pid` from the table or its cache alone;
  // `writing` says whether the open asked for writing.
  void OnImmediateBlock(uint32_t pid, int event_fd, bool writing);
  // The process ended or runs another program.
  void ForgetProcess(uint32_t pid);

  // A refused change of a covered file, to be judged as a write of `path`.
  struct Refusal {
    uint32_t pid = 0, tid = 0;
    dev_t dev = 0;  // st_dev
    ino_t ino = 0;
    std::string path;
  };
  // Readable when refusals wait; OnDenials logs them and hands each refused change of a
  // covered file whose path the walk found to `ask`.
  int denial_fd() const { return guard_->denial_fd(); }
  void OnDenials(const std::function<void(const Refusal&)>& ask);

  LsmGuard& guard() { return *guard_; }

 private:
  LsmMode(std::unique_ptr<LsmGuard> guard, Log log);
  void CoverThread(std::function<void()> thread_started);

  std::unique_ptr<LsmGuard> guard_;
  Log log_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::shared_ptr<const RuleSnapshot> next_;  // guarded by mutex_
  bool quit_ = false;                         // guarded by mutex_
  std::atomic<bool> newer_{false};            // a newer table stops the walk in progress
  // Path and st_dev of each covered file by its kernel key (dev << 32 ^ ino hashed).
  struct KeyHash {
    size_t operator()(const std::pair<uint64_t, uint64_t>& k) const {
      return std::hash<uint64_t>()(k.first * 0x9E3779B97F4A7C15ull ^ k.second);
    }
  };
  std::mutex paths_mutex_;
  std::unordered_map<std::pair<uint64_t, uint64_t>, std::pair<dev_t, std::string>, KeyHash>
      paths_;  // guarded by paths_mutex_
  std::thread thread_;
};

}  // namespace tolvan

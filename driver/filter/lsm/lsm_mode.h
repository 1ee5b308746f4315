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
// program. (Raising the question for a refused operation whose rule asks is not wired yet:
// AllowRetry is the guard's way to let the retry through once the service answered.)
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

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

  // Readable when refusals wait; OnDenials logs them.
  int denial_fd() const { return guard_->denial_fd(); }
  void OnDenials();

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
  std::thread thread_;
};

}  // namespace tolvan

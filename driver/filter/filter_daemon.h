// TolvanFilter's daemon: the fanotify group, the port, the event loop and its helpers.
//
// Owns: the permission group and its marks, the port socket and its connections, the
// single-instance lock, the watchdog, the mount watcher and the logging thread. The
// deciding is the driver core's (FilterCore), driven step by step by FilterEngine.
//
// The event loop (the thread that calls Run) never waits on anything an opener held by one
// of our events could be waiting on: it sleeps only in epoll_wait, opens no marked file,
// resolves no user or host name, and never blocks on a send. Log lines leave it through
// LogQueue. If it stops answering anyway, the watchdog takes the group away from it, so
// the kernel lets every waiting open through.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "driver/core/filter_core.h"

namespace tolvan {

struct FilterOptions {
  // Filesystems (by a path on each) to mark. Empty: every local filesystem mounted at
  // `mounts_under` or below, and new ones there as they are mounted.
  std::vector<std::string> mounts;
  std::string mounts_under = "/";
  // Runtime folder with a trailing '/': the port socket and the lock live here.
  std::string runtime_dir;
  // The loop counts as stalled after this long without a turn.
  int stall_ms = 5000;
  // Test hook: SIGUSR2 makes the event loop stop answering (as a loop stuck in a bug
  // would), so that tests can prove the watchdog. Off in service.
  bool test_stall = false;
};

class FilterDaemon {
 public:
  FilterDaemon(FilterOptions options, FilterCore* core);
  ~FilterDaemon();
  FilterDaemon(const FilterDaemon&) = delete;
  FilterDaemon& operator=(const FilterDaemon&) = delete;

  // Ignore marks set between two changes of table. Each is an inode mark (evictable, but
  // kept while its inode is cached) that counts against root's fanotify mark budget, which
  // the coverage watcher's folder and file marks need, and a user can make and open files
  // without end. Past this many, opens are simply judged until the next table change
  // drops them all.
  static constexpr uint64_t kMaxIgnoreMarks = 100000;

  // Starts, runs until unloaded, tears down. Returns the process exit status: 0 after an
  // unload, 1 when start-up failed or the watchdog had to take the group away.
  int Run();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tolvan

// The processes TolvanFilter has seen open files: thread → process, the process's identity
// (pid + start time, so a recycled pid never inherits a verdict), whether it is a kernel
// thread, and a pidfd that becomes readable when the process exits, so that its cached
// verdicts leave the cache.
//
// An entry stands until its exit is reported (Exited): the caller reports every exit that
// its pidfds show before it looks up events that came after it, so that a lookup costs no
// system call for a known process. Lookups of new processes read only small /proc files;
// nothing here can wait on an opener.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "platform/process_identity.h"

namespace tolvan {

struct ProcessFacts {
  platform::ProcessIdentity identity;
  bool kernel_thread = false;
};

// What a lookup found, and what the caller must now watch.
struct ProcessLookup {
  ProcessFacts facts;
  // Descriptors that became known (a pidfd of a new process, and of a new thread that is
  // not its process's leader), each with the id to pass to Exited when it turns readable.
  int new_fds[2] = {-1, -1};
  uint32_t new_ids[2] = {0, 0};
  int new_count = 0;
  uint32_t evicted_pid = 0;  // a process whose entry made room (0 when none)
};

class ProcessTable {
 public:
  explicit ProcessTable(size_t capacity = 8192) : capacity_(capacity) {}
  ~ProcessTable();
  ProcessTable(const ProcessTable&) = delete;
  ProcessTable& operator=(const ProcessTable&) = delete;

  // Facts of the process that thread `tid` belongs to. Returns 0, or -1 when the thread is
  // gone. A thread other than its process's leader is remembered as well (where the
  // kernel gives pidfds for threads), so that its next lookup costs no system call either.
  int Lookup(uint32_t tid, ProcessLookup* out);

  // The open /proc/<tid>/syscall of a known thread (a process's leader or a remembered
  // thread; opened on first use); -1 when the thread is not known or the file cannot be
  // opened.
  int SyscallFile(uint32_t tid);

  // The descriptor `fd` watched for `id` became readable: that process or thread has
  // exited; forget it. Returns true when it was a known process (its verdicts must go).
  bool Exited(uint32_t id, int fd);

  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    int pidfd = -1;       // of the process, or of the thread for a thread entry
    int syscall_fd = -1;  // /proc/<pid>/syscall, opened on first use
    uint32_t process = 0;  // a thread entry: its process; 0 for a process entry
    ProcessFacts facts;
  };
  // Adds an entry (unless `id` is known), making room first; `out` learns the new
  // descriptor and any eviction.
  void Add(uint32_t id, const Entry& entry, ProcessLookup* out);

  size_t capacity_;
  std::unordered_map<uint32_t, Entry> entries_;
};

// Process of thread `tid` from /proc/<tid>/status; 0 when it cannot be read.
uint32_t ThreadGroupOf(uint32_t tid);

}  // namespace tolvan

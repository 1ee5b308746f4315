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

class ProcessTable {
 public:
  explicit ProcessTable(size_t capacity = 8192) : capacity_(capacity) {}
  ~ProcessTable();
  ProcessTable(const ProcessTable&) = delete;
  ProcessTable& operator=(const ProcessTable&) = delete;

  // Facts of the process that thread `tid` belongs to. Returns 0, or -1 when the thread is
  // gone. *new_pidfd is set to a pidfd the caller should watch (-1 when none is new) and
  // *evicted_pid to a pid whose entry made room (0 when none).
  int Lookup(uint32_t tid, ProcessFacts* facts, int* new_pidfd, uint32_t* evicted_pid);

  // The open /proc/<pid>/syscall of a known process's main thread (opened on first use);
  // -1 when it cannot be opened.
  int SyscallFile(uint32_t pid);

  // The pidfd `pidfd` of process `pid` became readable: the process has exited; forget it.
  // Returns true when that entry was still known.
  bool Exited(uint32_t pid, int pidfd);

  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    int pidfd = -1;
    int syscall_fd = -1;  // /proc/<pid>/syscall, opened on first use
    ProcessFacts facts;
  };
  size_t capacity_;
  std::unordered_map<uint32_t, Entry> entries_;
};

// Process of thread `tid` from /proc/<tid>/status; 0 when it cannot be read.
uint32_t ThreadGroupOf(uint32_t tid);

}  // namespace tolvan

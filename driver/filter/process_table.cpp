#include "driver/filter/process_table.h"

#include "platform/process_info.h"
#include "platform/syscall_flags.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tolvan {
namespace {

// A pidfd of a thread that need not lead its process (Linux 6.9 and later; the flag's
// value is O_EXCL).
constexpr unsigned kPidfdThread = O_EXCL;

int ReadSmallFile(const char* path, char* buffer, size_t size) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  ssize_t n = read(fd, buffer, size - 1);
  close(fd);
  if (n <= 0) return -1;
  buffer[n] = '\0';
  return static_cast<int>(n);
}

}  // namespace

uint32_t ThreadGroupOf(uint32_t tid) {
  char path[48], text[2048];
  std::snprintf(path, sizeof(path), "/proc/%u/status", tid);
  if (ReadSmallFile(path, text, sizeof(text)) < 0) return 0;
  const char* p = std::strstr(text, "\nTgid:");
  if (p == nullptr) return 0;
  return static_cast<uint32_t>(std::strtoul(p + 6, nullptr, 10));
}

namespace {
void CloseEntry(int pidfd, int syscall_fd) {
  if (pidfd >= 0) close(pidfd);
  if (syscall_fd >= 0) close(syscall_fd);
}
}  // namespace

ProcessTable::~ProcessTable() {
  for (auto& [pid, e] : entries_) CloseEntry(e.pidfd, e.syscall_fd);
}

int ProcessTable::SyscallFile(uint32_t tid) {
  auto it = entries_.find(tid);
  if (it == entries_.end()) return -1;
  if (it->second.syscall_fd < 0)
    it->second.syscall_fd = platform::OpenSyscallFile(tid);
  return it->second.syscall_fd;
}

void ProcessTable::Add(uint32_t id, const Entry& entry, ProcessLookup* out) {
  if (entries_.count(id) != 0) {  // known already (a thread whose process had made room)
    CloseEntry(entry.pidfd, entry.syscall_fd);
    return;
  }
  if (entries_.size() >= capacity_) {
    // Any entry but the process of the thread being added.
    auto victim = entries_.begin();
    if (victim->first == entry.process) ++victim;
    if (victim != entries_.end()) {
      CloseEntry(victim->second.pidfd, victim->second.syscall_fd);
      if (victim->second.process == 0) out->evicted_pid = victim->first;
      entries_.erase(victim);
    }
  }
  entries_.emplace(id, entry);
  out->new_fds[out->new_count] = entry.pidfd;
  out->new_ids[out->new_count] = id;
  ++out->new_count;
}

int ProcessTable::Lookup(uint32_t tid, ProcessLookup* out) {
  out->new_count = 0;
  out->evicted_pid = 0;
  auto it = entries_.find(tid);
  if (it != entries_.end() && it->second.process != 0)
    it = entries_.find(it->second.process);  // a known thread: its process
  if (it != entries_.end()) {
    out->facts = it->second.facts;
    return 0;
  }
  // A pidfd opens for a thread-group leader only: then the thread is the process.
  uint32_t pid = tid;
  int pidfd = platform::PidfdOpen(tid);
  if (pidfd < 0) {
    // Not a leader (EINVAL, or ENOENT on newer kernels), or gone: ask /proc.
    pid = ThreadGroupOf(tid);
    if (pid == 0) return -1;
    it = entries_.find(pid);
    if (it == entries_.end()) {
      pidfd = platform::PidfdOpen(pid);
      if (pidfd < 0) return -1;
    }
  }
  if (it == entries_.end()) {
    Entry e;
    e.pidfd = pidfd;
    e.facts.identity.pid = pid;
    platform::ProcessStat stat;
    if (!platform::ReadProcessStat(pid, &stat)) {
      close(pidfd);
      return -1;
    }
    e.facts.identity.start_time = stat.start_time;
    e.facts.kernel_thread = stat.kernel_thread();
    Add(pid, e, out);
    out->facts = e.facts;
  } else {
    out->facts = it->second.facts;
  }
  if (tid != pid) {
    // Remember the thread while it lives, where the kernel can say when it ends.
    Entry thread;
    thread.pidfd = platform::PidfdOpen(tid, kPidfdThread);
    thread.process = pid;
    if (thread.pidfd >= 0) Add(tid, thread, out);
  }
  return 0;
}

bool ProcessTable::Exited(uint32_t id, int fd) {
  auto it = entries_.find(id);
  if (it == entries_.end() || it->second.pidfd != fd) return false;
  const bool process = it->second.process == 0;
  CloseEntry(it->second.pidfd, it->second.syscall_fd);
  entries_.erase(it);
  return process;
}

}  // namespace tolvan

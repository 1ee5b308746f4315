#include "driver/filter/process_table.h"

#include "platform/syscall_flags.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tolvan {
namespace {

int PidfdOpen(uint32_t pid) {
  return static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
}

int ReadSmallFile(const char* path, char* buffer, size_t size) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  ssize_t n = read(fd, buffer, size - 1);
  close(fd);
  if (n <= 0) return -1;
  buffer[n] = '\0';
  return static_cast<int>(n);
}

// Start time (field 22) and whether the flags (field 9) say kernel thread.
bool ReadStat(uint32_t pid, uint64_t* start_time, bool* kernel_thread) {
  char path[48], line[1024];
  std::snprintf(path, sizeof(path), "/proc/%u/stat", pid);
  if (ReadSmallFile(path, line, sizeof(line)) < 0) return false;
  const char* p = std::strrchr(line, ')');
  if (p == nullptr) return false;
  ++p;
  uint64_t fields[23] = {};
  for (int field = 3; field <= 22; ++field) {
    while (*p == ' ') ++p;
    char* end = nullptr;
    if (field == 3) {  // state letter
      while (*p != ' ' && *p != '\0') ++p;
      continue;
    }
    fields[field] = std::strtoull(p, &end, 10);
    if (end == p) return false;
    p = end;
  }
  constexpr uint64_t kPfKthread = 0x00200000;
  *kernel_thread = (fields[9] & kPfKthread) != 0;
  *start_time = fields[22] == 0 ? 1 : fields[22];
  return true;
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

int ProcessTable::SyscallFile(uint32_t pid) {
  auto it = entries_.find(pid);
  if (it == entries_.end()) return -1;
  if (it->second.syscall_fd < 0)
    it->second.syscall_fd = platform::OpenSyscallFile(pid);
  return it->second.syscall_fd;
}

int ProcessTable::Lookup(uint32_t tid, ProcessFacts* facts, int* new_pidfd,
                         uint32_t* evicted_pid) {
  *new_pidfd = -1;
  *evicted_pid = 0;
  auto it = entries_.find(tid);
  if (it != entries_.end()) {
    *facts = it->second.facts;
    return 0;
  }
  // A pidfd opens only for a thread-group leader: then the thread is the process.
  uint32_t pid = tid;
  int pidfd = PidfdOpen(tid);
  if (pidfd < 0) {
    // Not a leader (EINVAL, or ENOENT on newer kernels), or gone: ask /proc.
    pid = ThreadGroupOf(tid);
    if (pid == 0) return -1;
    it = entries_.find(pid);
    if (it != entries_.end()) {
      *facts = it->second.facts;
      return 0;
    }
    pidfd = PidfdOpen(pid);
    if (pidfd < 0) return -1;
  }
  Entry e;
  e.pidfd = pidfd;
  e.facts.identity.pid = pid;
  if (!ReadStat(pid, &e.facts.identity.start_time, &e.facts.kernel_thread)) {
    close(pidfd);
    return -1;
  }
  if (entries_.size() >= capacity_) {
    auto victim = entries_.begin();
    CloseEntry(victim->second.pidfd, victim->second.syscall_fd);
    *evicted_pid = victim->first;
    entries_.erase(victim);
  }
  *facts = e.facts;
  *new_pidfd = pidfd;
  entries_.emplace(pid, e);
  return 0;
}

bool ProcessTable::Exited(uint32_t pid, int pidfd) {
  auto it = entries_.find(pid);
  if (it == entries_.end() || it->second.pidfd != pidfd) return false;
  CloseEntry(it->second.pidfd, it->second.syscall_fd);
  entries_.erase(it);
  return true;
}

}  // namespace tolvan

#include "platform/syscall_flags.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace tolvan::platform {
namespace {

bool ParseNumber(std::string_view& text, int base, uint64_t* value) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  size_t len = 0;
  while (len < text.size() && text[len] != ' ' && text[len] != '\n') ++len;
  if (len == 0 || len > 20) return false;
  std::string word(text.substr(0, len));
  char* end = nullptr;
  if (base == 16 && word.size() > 2 && word[0] == '0' && word[1] == 'x') {
    *value = std::strtoull(word.c_str() + 2, &end, 16);
  } else if (base == 10 && word[0] == '-') {
    *value = static_cast<uint64_t>(std::strtoll(word.c_str(), &end, 10));
  } else {
    *value = std::strtoull(word.c_str(), &end, base);
  }
  if (end == nullptr || *end != '\0') return false;
  text.remove_prefix(len);
  return true;
}

}  // namespace

int ParseSyscallLine(std::string_view text, SyscallSnapshot* out) {
  uint64_t nr = 0;
  if (!ParseNumber(text, 10, &nr)) return -1;
  if (static_cast<int64_t>(nr) < 0) return -1;  // "-1 sp pc": not in a system call
  out->nr = static_cast<long>(nr);
  for (uint64_t& arg : out->args)
    if (!ParseNumber(text, 16, &arg)) return -1;
  return 0;
}

SyscallKind ClassifySyscall(long nr) {
#if defined(__x86_64__)
  // x32 calls carry a marker bit over the native numbers.
  long native = nr & ~0x40000000L;
  switch (native) {
    case 2: return SyscallKind::kOpen;
    case 257: return SyscallKind::kOpenat;
    case 437: return SyscallKind::kOpenat2;
    case 85: return SyscallKind::kCreat;
    case 59: case 322: return SyscallKind::kExec;
    case 520: case 545: return SyscallKind::kExec;  // x32 execve / execveat
  }
  // i386 compat numbers.
  switch (nr) {
    case 5: return SyscallKind::kOpen;
    case 295: return SyscallKind::kOpenat;
    case 8: return SyscallKind::kCreat;
    case 11: case 358: return SyscallKind::kExec;
  }
#elif defined(__aarch64__)
  switch (nr) {
    case 56: return SyscallKind::kOpenat;
    case 437: return SyscallKind::kOpenat2;
    case 221: case 281: return SyscallKind::kExec;
  }
  // arm32 compat numbers.
  switch (nr) {
    case 5: return SyscallKind::kOpen;
    case 322: return SyscallKind::kOpenat;
    case 8: return SyscallKind::kCreat;
    case 11: case 387: return SyscallKind::kExec;
  }
#endif
  return SyscallKind::kOther;
}

int OpenSyscallFile(uint32_t tid) {
  char path[48];
  std::snprintf(path, sizeof(path), "/proc/%u/syscall", tid);
  return open(path, O_RDONLY | O_CLOEXEC);
}

int ReadOpenFlags(uint32_t tid, uint64_t* flags) {
  int fd = OpenSyscallFile(tid);
  if (fd < 0) return -1;
  int result = ReadOpenFlagsFrom(fd, tid, flags);
  close(fd);
  return result;
}

int ReadOpenFlagsFrom(int syscall_fd, uint32_t tid, uint64_t* flags) {
  char line[512];
  ssize_t n = -1;
  // A thread that has just queued its open's event may not have gone to sleep yet, and a
  // waiting thread is woken for a moment whenever another waiter is answered: the kernel
  // then shows "running". Both pass within microseconds, so it is asked again a bounded
  // number of times before its flags count as unknown.
  constexpr int kRunningRetries = 64;
  constexpr std::string_view kRunning = "running";
  for (int attempt = 0;; ++attempt) {
    n = pread(syscall_fd, line, sizeof(line) - 1, 0);
    if (n <= 0) return -1;
    if (std::string_view(line, static_cast<size_t>(n)).substr(0, kRunning.size()) != kRunning ||
        attempt == kRunningRetries)
      break;
    sched_yield();
  }
  SyscallSnapshot s;
  if (ParseSyscallLine(std::string_view(line, static_cast<size_t>(n)), &s) != 0) return -1;
  switch (ClassifySyscall(s.nr)) {
    case SyscallKind::kOpen: *flags = s.args[1]; return 0;
    case SyscallKind::kOpenat: *flags = s.args[2]; return 0;
    case SyscallKind::kCreat: *flags = O_CREAT | O_WRONLY | O_TRUNC; return 0;
    case SyscallKind::kExec: return 1;
    case SyscallKind::kOpenat2: {
      // struct open_how begins with the 64-bit flags.
      uint64_t value = 0;
      iovec local{&value, sizeof(value)};
      iovec remote{reinterpret_cast<void*>(static_cast<uintptr_t>(s.args[2])), sizeof(value)};
      if (process_vm_readv(static_cast<pid_t>(tid), &local, 1, &remote, 1, 0) !=
          static_cast<ssize_t>(sizeof(value)))
        return -1;
      *flags = value;
      return 0;
    }
    case SyscallKind::kOther: break;
  }
  return -1;
}

bool OpenFlagsWrite(uint64_t flags) {
  // O_TMPFILE includes O_DIRECTORY; its own bit beside it means a new file.
  constexpr uint64_t kTmpfileOwn = O_TMPFILE & ~static_cast<uint64_t>(O_DIRECTORY);
  return (flags & O_ACCMODE) != O_RDONLY || (flags & (O_TRUNC | O_CREAT)) != 0 ||
         (flags & kTmpfileOwn) != 0;
}

}  // namespace tolvan::platform

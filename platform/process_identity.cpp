#include "platform/process_identity.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tolvan::platform {

uint64_t ProcessStartTime(uint32_t pid) {
  if (pid == 0) return 0;
  char path[48];
  std::snprintf(path, sizeof(path), "/proc/%u/stat", pid);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char line[1024];
  ssize_t n = read(fd, line, sizeof(line) - 1);
  close(fd);
  if (n <= 0) return 0;
  line[n] = '\0';
  // The command name (field 2) may hold spaces and parentheses: fields after it are
  // counted from the last ')'.
  const char* p = std::strrchr(line, ')');
  if (p == nullptr) return 0;
  ++p;
  // Field 3 starts after ") "; the start time is field 22, i.e. 19 more fields on.
  for (int field = 3; field < 22; ++field) {
    while (*p == ' ') ++p;
    while (*p != ' ' && *p != '\0') ++p;
    if (*p == '\0') return 0;
  }
  while (*p == ' ') ++p;
  char* end = nullptr;
  unsigned long long ticks = std::strtoull(p, &end, 10);
  if (end == p) return 0;
  // A process started in the very first tick would read 0: keep 0 meaning "unknown".
  return ticks == 0 ? 1 : ticks;
}

ProcessIdentity IdentifyProcess(uint32_t pid) { return {pid, ProcessStartTime(pid)}; }

bool IsProcessAlive(const ProcessIdentity& identity) {
  if (identity.start_time == 0) return false;
  return ProcessStartTime(identity.pid) == identity.start_time;
}

}  // namespace tolvan::platform

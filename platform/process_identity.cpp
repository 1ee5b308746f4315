/*
 * Reads a process's /proc stat line and keeps two of its fields, the flags and the start time. The
 * other functions build on that reading and use a start time of 0 for a process that cannot be
 * read.
 */
#include "platform/process_identity.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tolvan::platform {

bool ParseProcessStat(const char* line, ProcessStat* out) {
  // The last ')' closes the command name, which may itself contain ')'.
  const char* p = std::strrchr(line, ')');
  if (p == nullptr) return false;
  ++p;
  // After ')', p sits on the space before field 3. Each pass skips spaces, reads the field when it
  // is 9 or 22, then skips past it.
  for (int field = 3; field <= 22; ++field) {
    while (*p == ' ') ++p;
    if (*p == '\0') return false;
    if (field == 9 || field == 22) {
      char* end = nullptr;
      unsigned long long value = std::strtoull(p, &end, 10);
      if (end == p) return false;
      if (field == 9) out->flags = value;
      if (field == 22) {
        // Maps 0 to 1 so that 0 keeps meaning unknown.
        out->start_time = value == 0 ? 1 : value;
        return true;
      }
    }
    while (*p != ' ' && *p != '\0') ++p;
  }
  return false;
}

bool ReadProcessStat(uint32_t pid, ProcessStat* out) {
  if (pid == 0) return false;
  char path[48];
  std::snprintf(path, sizeof(path), "/proc/%u/stat", pid);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char line[1024];
  // One read of at most 1023 bytes; a longer line is cut, and ParseProcessStat then returns false
  // if field 22 is lost.
  ssize_t n = read(fd, line, sizeof(line) - 1);
  close(fd);
  if (n <= 0) return false;
  line[n] = '\0';
  return ParseProcessStat(line, out);
}

uint64_t ProcessStartTime(uint32_t pid) {
  ProcessStat stat;
  return ReadProcessStat(pid, &stat) ? stat.start_time : 0;
}

ProcessIdentity IdentifyProcess(uint32_t pid) { return {pid, ProcessStartTime(pid)}; }

bool IsProcessAlive(const ProcessIdentity& identity) {
  if (identity.start_time == 0) return false;
  return ProcessStartTime(identity.pid) == identity.start_time;
}

}  // namespace tolvan::platform

// A process identity that survives pid reuse: the pid together with the process's start
// time (clock ticks since boot, field 22 of /proc/<pid>/stat). Verdict caches and
// remembered answers key on this pair, so a recycled pid never inherits another
// process's verdicts or answers.
#pragma once

#include <cstdint>

namespace tolvan::platform {

struct ProcessIdentity {
  uint32_t pid = 0;
  uint64_t start_time = 0;  // 0 = unknown (the process has gone or /proc is unreadable)

  friend bool operator==(const ProcessIdentity&, const ProcessIdentity&) = default;
};

// What a /proc/<pid>/stat line says of its process: the flags (field 9) and the start time
// (field 22; a process started in the very first tick reads 1, so that 0 keeps meaning
// "unknown"). Fields after the command name are counted from its last ')', as the name may
// hold spaces and parentheses.
struct ProcessStat {
  uint64_t flags = 0;
  uint64_t start_time = 0;
  bool kernel_thread() const { return (flags & 0x00200000) != 0; }  // PF_KTHREAD
};

// Parses a NUL-terminated stat line. False when it is not one.
bool ParseProcessStat(const char* line, ProcessStat* out);

// Reads and parses /proc/<pid>/stat. False when the process does not exist or the line
// cannot be read. Reads one small /proc file; never blocks on other processes.
bool ReadProcessStat(uint32_t pid, ProcessStat* out);

// Start time of `pid` in clock ticks since boot; 0 when the process does not exist or its
// stat line cannot be read.
uint64_t ProcessStartTime(uint32_t pid);

// The identity of `pid` now: {pid, ProcessStartTime(pid)}.
ProcessIdentity IdentifyProcess(uint32_t pid);

// True while a process with this identity is still running (same pid, same start time).
bool IsProcessAlive(const ProcessIdentity& identity);

}  // namespace tolvan::platform

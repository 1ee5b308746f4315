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

// Start time of `pid` in clock ticks since boot; 0 when the process does not exist or its
// stat line cannot be read. Reads one small /proc file; never blocks on other processes.
uint64_t ProcessStartTime(uint32_t pid);

// The identity of `pid` now: {pid, ProcessStartTime(pid)}.
ProcessIdentity IdentifyProcess(uint32_t pid);

// True while a process with this identity is still running (same pid, same start time).
bool IsProcessAlive(const ProcessIdentity& identity);

}  // namespace tolvan::platform

// Starting TolvanFilter and telling whether it runs: the stand-in for loading a filter
// driver. The daemon holds a lock file in the runtime folder while it runs; a running one
// counts as loaded. A started daemon is detached from the caller (its own session, reparented
// to init), so it outlives a service that ends without an orderly stop, as a loaded driver
// outlives its service.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tolvan::platform {

inline constexpr const char* kFilterLockFileName = "TolvanFilter.lock";

// The process that holds the filter's lock in `runtime_dir` (trailing '/'): its pid, -1
// when the lock is held but the holder has not written its pid yet, 0 when nobody holds it.
int FilterLockHolder(const std::string& runtime_dir);

// Starts `program` with `arguments`, detached, with this process's environment plus
// `environment` ("NAME=value" entries, replacing variables of the same name). Returns 0
// once it runs, or -1 with `error` naming the program and the reason.
int StartDetached(const std::string& program, const std::vector<std::string>& arguments,
                  const std::vector<std::string>& environment, std::string* error);

// Waits up to `timeout_ms` for the lock in `runtime_dir` to be held (`held` true) or free.
// Returns true when it got there in time.
bool WaitForFilterLock(const std::string& runtime_dir, bool held, int timeout_ms);

}  // namespace tolvan::platform

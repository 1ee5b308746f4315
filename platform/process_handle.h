// A handle pinned to one running process: the answer to an alert may end the program that
// asked, and the wait for the answer watches whether it still runs. Both go through the
// handle taken when the question began, never through the bare pid, so a process that
// took over a recycled pid is neither signalled nor mistaken for the one that asked.
//
// The logic that asks the user reaches processes only through ProcessHandleSource, so it
// is tested with the fake of process_handle_fake.h. SystemProcessHandles() is the Linux
// source (a pidfd per handle).
#pragma once

#include <memory>

#include "platform/process_identity.h"

namespace tolvan::platform {

class ProcessHandle {
 public:
  virtual ~ProcessHandle() = default;
  // True until the process has ended.
  virtual bool IsRunning() = 0;
  // Ends the process at once (it cannot catch or ignore it). 0, or -1 when it could not
  // be signalled (it has ended already, or we may not).
  virtual int Terminate() = 0;
};

class ProcessHandleSource {
 public:
  virtual ~ProcessHandleSource() = default;
  // A handle on the process of `identity` (pid and start time both must match); null when
  // that process no longer runs or its start time is unknown.
  virtual std::unique_ptr<ProcessHandle> Open(const ProcessIdentity& identity) = 0;
};

// The processes of this machine.
ProcessHandleSource& SystemProcessHandles();

}  // namespace tolvan::platform

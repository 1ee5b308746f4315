// Facts about a requesting process that the scanner's judges need: which program it runs,
// as whom, whether it is a kernel thread or a background service, and how to end it.
//
// The scanner reaches these facts only through `ProcessFactSource`, so its deciding logic
// is tested with a fake; `SystemProcessFacts()` is the Linux source, read from /proc.
// Nothing here includes a Linux header: uids travel as plain 32-bit numbers.
#pragma once

#include <cstdint>
#include <string>

#include "platform/process_identity.h"

namespace tolvan::platform {

// One reading of a process.
struct ProcessFacts {
  ProcessIdentity identity;   // pid and start time at the moment of reading
  // Absolute path of the program file the process (or the named thread) runs, as the
  // kernel reports it. For an image that has been deleted or replaced since the process
  // started, this is the kernel's text, ending in " (deleted)".
  std::string image_path;
  // False when the image is gone (deleted or replaced): the path then names no file that
  // a list could trust, and a verdict about it must not be remembered.
  bool image_known = false;
  uint32_t effective_uid = 0;
  std::string user;           // name of the effective uid; empty when no account has it
  bool is_kernel_thread = false;
  // Runs as root or a system account (uid below UID_MIN) outside any login session
  // (audit login uid unset or absent). `sudo` from a user's session is not a service.
  bool is_service = false;
};

// Where the scanner reads process facts and acts on processes.
class ProcessFactSource {
 public:
  virtual ~ProcessFactSource() = default;

  // Reads the facts of process `pid`; `tid` (0 = none) names the requesting thread, whose
  // image is preferred (it may differ from the group leader's while an exec is under
  // way). Returns 0, or -1 when the process does not exist (or ended while being read).
  virtual int Read(uint32_t pid, uint32_t tid, ProcessFacts* facts) = 0;

  // True while the process with this identity runs (a recycled pid is another process).
  virtual bool IsRunning(const ProcessIdentity& identity) = 0;

  // Ends the process with this identity; a recycled pid is never signalled. 0 / -1.
  virtual int Terminate(const ProcessIdentity& identity) = 0;
};

// The facts of this machine, read from /proc.
ProcessFactSource& SystemProcessFacts();

// First uid of ordinary users: UID_MIN of a login.defs text, 1000 when absent or invalid.
uint32_t ParseUidMin(const std::string& login_defs_text);

// UID_MIN of /etc/login.defs, read once.
uint32_t SystemUidMin();

// The is-service test over the facts it needs: `login_uid` is the audit login uid, or
// 4294967295 when unset or absent.
bool IsServiceAccount(uint32_t effective_uid, uint32_t login_uid, uint32_t uid_min);

// A pidfd of process `pid` (pidfd_open with `flags`); -1 with errno set when there is none.
int PidfdOpen(uint32_t pid, unsigned flags = 0);

}  // namespace tolvan::platform

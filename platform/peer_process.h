// The process at the other end of a local socket, held by a pidfd: whoever keeps a link to
// it can later tell when exactly that process has ended, never mistaking a process that
// took its pid since. By the time a process counts as ended here, every descriptor it held
// is closed: its locks are free and its listening sockets are gone.
#pragma once

#include <sys/types.h>

#include "platform/local_socket.h"

namespace tolvan::platform {

class PeerProcess {
 public:
  PeerProcess() = default;
  PeerProcess(PeerProcess&&) noexcept = default;
  PeerProcess& operator=(PeerProcess&&) noexcept = default;

  // The peer of the connected socket `socket_fd`; not valid when it cannot be told (the
  // peer has gone already, or the kernel gives no pidfd).
  static PeerProcess Of(int socket_fd);

  bool valid() const { return pidfd_.Valid(); }
  pid_t pid() const { return pid_; }
  // Waits up to `timeout_ms` for the process to end. True when it has ended (or is not
  // known), false while it still runs.
  bool WaitEnded(int timeout_ms) const;

 private:
  UniqueFd pidfd_;
  pid_t pid_ = 0;
};

}  // namespace tolvan::platform

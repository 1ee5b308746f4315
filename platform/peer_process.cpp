#include "platform/peer_process.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "platform/process_info.h"

namespace tolvan::platform {
namespace {

// Linux 6.5 and later hand out the peer's pidfd taken when the connection was made, which
// no pid reuse can confuse; older kernels only name the pid.
#ifndef SO_PEERPIDFD
constexpr int SO_PEERPIDFD = 77;
#endif

}  // namespace

PeerProcess PeerProcess::Of(int socket_fd) {
  PeerProcess peer;
  PeerCredentials credentials;
  if (GetPeerCredentials(socket_fd, &credentials) != 0 || credentials.pid <= 0) return peer;
  int pidfd = -1;
  socklen_t size = sizeof(pidfd);
  if (getsockopt(socket_fd, SOL_SOCKET, SO_PEERPIDFD, &pidfd, &size) != 0 || pidfd < 0) {
    pidfd = PidfdOpen(static_cast<uint32_t>(credentials.pid));
  }
  if (pidfd < 0) return peer;
  peer.pidfd_.Reset(pidfd);
  peer.pid_ = credentials.pid;
  return peer;
}

bool PeerProcess::WaitEnded(int timeout_ms) const {
  if (!pidfd_.Valid()) return true;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // A pidfd turns readable once the whole process has ended.
    pollfd ready{pidfd_.Get(), POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          until - std::chrono::steady_clock::now()).count();
    const int n = poll(&ready, 1, static_cast<int>(left > 0 ? left : 0));
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return true;
  }
}

}  // namespace tolvan::platform

/*
 * Runs the registry owner's socket. Start binds the listener and spawns the accept thread, which
 * admits or refuses each connection by the peer's uid and starts one Serve thread per admitted
 * connection. Serve hands each decoded request to the write path with the caller's uid and pid and
 * replies after each. Connections sit in a mutex-guarded list; a Serve thread marks its entry done
 * and the accept loop reaps finished entries each round.
 */
#include "registry/registry_server.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

#include "common/connection_share.h"
#include "registry/registry_wire.h"

namespace tolvan {

using platform::RegistryStatus;

int RegistryServer::Start(const std::string& socket_path, std::string* error) {
  int fd = ListenRegistrySocket(socket_path, 0666, error);
  if (fd < 0) return -1;
  listen_fd_.Reset(fd);
  // The eventfd lets Stop end the accept loop's poll at once instead of after its one-second
  // timeout.
  wake_fd_.Reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  socket_path_ = socket_path;
  stopping_ = false;
  accept_thread_ = std::thread([this] { AcceptLoop(); });
  return 0;
}

void RegistryServer::Stop() {
  if (!accept_thread_.joinable()) return;
  stopping_ = true;
  uint64_t one = 1;
  if (write(wake_fd_.Get(), &one, sizeof(one)) < 0) perror("TolvanRegistry: wake");
  // Joining the accept thread first means no connection is added after the shutdown loop below;
  // shutdown then makes each blocked read in Serve return, so Reap(true) can join every thread.
  accept_thread_.join();
  {
    std::lock_guard lock(mutex_);
    for (Connection& c : connections_) shutdown(c.fd.Get(), SHUT_RDWR);
  }
  Reap(true);
  listen_fd_.Reset();
  unlink(socket_path_.c_str());
}

// Finished entries are spliced out under the lock and joined after it is released; a std::list
// keeps every other entry at its address, which each Serve thread relies on through its Connection
// pointer.
void RegistryServer::Reap(bool all) {
  std::list<Connection> finished;
  {
    std::lock_guard lock(mutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      auto next = std::next(it);
      if (all || it->done) finished.splice(finished.end(), connections_, it);
      it = next;
    }
  }
  for (Connection& c : finished) c.thread.join();
}

void RegistryServer::AcceptLoop() {
  while (!stopping_) {
    pollfd fds[2] = {{listen_fd_.Get(), POLLIN, 0}, {wake_fd_.Get(), POLLIN, 0}};
    if (poll(fds, 2, 1000) < 0 && errno != EINTR) break;
    Reap(false);
    if (stopping_) break;
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = accept4(listen_fd_.Get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    platform::PeerCredentials peer;
    platform::GetPeerCredentials(fd, &peer);
    std::lock_guard lock(mutex_);
    // held counts this uid's open connections and held_by_users every connection not owned by
    // root, the figures JudgeConnection weighs against the limits.
    int held = 0, held_by_users = 0;
    for (const Connection& c : connections_) {
      held += c.peer.uid == peer.uid;
      held_by_users += c.peer.uid != 0;
    }
    ConnectionVerdict verdict =
        JudgeConnection(static_cast<uint32_t>(peer.uid), static_cast<int>(connections_.size()),
                        held, held_by_users, kMaxConnections, kMaxConnectionsPerUser);
    if (verdict != ConnectionVerdict::kAdmit) {
      const char* why = verdict == ConnectionVerdict::kPastShare
                            ? "past this user's share of registry connections"
                            : "too many registry writers at once";
      // A refused client gets a kFailed reply carrying the reason before the close; the log line
      // is limited per uid and reason and reports how many it held back.
      WriteRegistryReply(fd, RegistryStatus::kFailed, why);
      close(fd);
      uint64_t suppressed = 0;
      if (refusals_.Admit(static_cast<uint32_t>(peer.uid), why, &suppressed)) {
        std::string line = RefusalLogLimiter::WithSuppressed(
            std::string("TolvanRegistry: refused a connection, ") + why + " (uid " +
                std::to_string(peer.uid) + ", pid " + std::to_string(peer.pid) + ")",
            suppressed);
        std::fprintf(stderr, "%s\n", line.c_str());
      }
      continue;
    }
    Connection& c = connections_.emplace_back();
    c.fd.Reset(fd);
    c.peer = peer;
    c.thread = std::thread([this, &c] { Serve(&c); });
  }
}

void RegistryServer::Serve(Connection* connection) {
  const int fd = connection->fd.Get();
  platform::PeerCredentials peer;
  if (platform::GetPeerCredentials(fd, &peer) == 0) {
    RegistryCaller caller{static_cast<uint32_t>(peer.uid), static_cast<uint32_t>(peer.pid)};
    RegistryWireRequest request;
    for (;;) {
      RegistryStatus status;
      std::string error;
      int r = ReadRegistryRequest(fd, kIdleTimeoutMs, kRequestTimeoutMs, &request, &status,
                                  &error);
      // r is 0 when the client closed between requests; a malformed header sets status to
      // kInvalidName and gets a reply, while timeouts and cut-off requests leave status kOk and
      // close without one.
      if (r <= 0) {
        if (r < 0 && status != RegistryStatus::kOk) WriteRegistryReply(fd, status, error);
        break;
      }
      switch (request.op) {
        case RegistryOp::kCreateKey:
          status = write_path_->CreateKey(caller, request.root, request.path, &error);
          break;
        case RegistryOp::kSetValue:
          status = write_path_->SetValue(caller, request.root, request.path, request.name,
                                         request.type, request.data, &error);
          break;
        case RegistryOp::kDeleteValue:
          status = write_path_->DeleteValue(caller, request.root, request.path, request.name,
                                            &error);
          break;
        case RegistryOp::kDeleteKey:
          status = write_path_->DeleteKey(caller, request.root, request.path, &error);
          break;
      }
      if (status == RegistryStatus::kOk) error.clear();
      if (WriteRegistryReply(fd, status, error) != 0) break;
    }
  }
  // The descriptor is only shut down here; the Connection's UniqueFd closes it once done lets Reap
  // join this thread and drop the entry.
  shutdown(fd, SHUT_RDWR);
  connection->done = true;
}

}  // namespace tolvan

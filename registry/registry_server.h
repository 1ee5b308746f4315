// TolvanRegistry's server: accepts the connections of registry writers on the owner's
// socket (registry/registry_wire.h) and runs each request through the write path with the
// identity the kernel gives for the connection (SO_PEERCRED).
//
// Owns: the listening socket, one thread per connection (at most kMaxConnections, each
// user at most their share; a writer that waits for the user's answer holds up nobody
// else), their descriptors.
// Does not own: the write path, the store and the judge.
#pragma once

#include <atomic>
#include <list>
#include <mutex>
#include <string>
#include <thread>

#include "common/refusal_log_limiter.h"
#include "platform/local_socket.h"
#include "registry/registry_write_path.h"

namespace tolvan {

class RegistryServer {
 public:
  static constexpr int kMaxConnections = 64;
  // One user's share of the connections; users together leave some for root
  // (common/connection_share.h), so a user holding connections open never locks root out.
  static constexpr int kMaxConnectionsPerUser = 16;
  static constexpr int kIdleTimeoutMs = 30000;    // between requests
  static constexpr int kRequestTimeoutMs = 10000;  // for the rest of a begun request

  explicit RegistryServer(RegistryWritePath* write_path) : write_path_(write_path) {}
  ~RegistryServer() { Stop(); }

  // Listens on `socket_path` (mode 0666) and starts accepting. 0, or -1 with `error`.
  int Start(const std::string& socket_path, std::string* error);
  // Stops accepting, closes every connection and waits for their threads. A thread that
  // waits for a verdict ends when that verdict comes.
  void Stop();

 private:
  struct Connection {
    platform::UniqueFd fd;
    platform::PeerCredentials peer;
    std::thread thread;
    std::atomic<bool> done{false};
  };
  void AcceptLoop();
  void Serve(Connection* connection);
  void Reap(bool all);

  RegistryWritePath* write_path_;
  std::string socket_path_;
  platform::UniqueFd listen_fd_, wake_fd_;
  std::thread accept_thread_;
  std::mutex mutex_;
  std::list<Connection> connections_;  // guarded by mutex_
  std::atomic<bool> stopping_{false};
  RefusalLogLimiter refusals_;  // one line per uid and reason per interval
};

}  // namespace tolvan

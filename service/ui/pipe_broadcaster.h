// CPipeBroadcaster: the broadcast channel. Every connected user interface gets each
// broadcast packet in the order Send was called. A listener that does not keep up has up to
// ten packets queued for it, loses later ones, and is dropped when a send makes no progress
// for five seconds, so no listener can hold up the others or the caller.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/buffer.h"
#include "common/pipe_protocol.h"
#include "service/ui/pipe_server.h"

namespace tolvan {

class CPipeBroadcaster : public PipeServer {
 public:
  ~CPipeBroadcaster() override;

  // Starts serving `path`; each non-root user may hold its share of the instances.
  int Start(const std::string& path, int max_instances, std::string* error) {
    return PipeServer::Start(path, max_instances, kMaxInstancesPerUser, error);
  }

  // Queues `packet` (its bytes) for every connected listener, or, with `alert_owner`, only
  // for the listeners an alert for that user's program concerns (peer_authority.h). Waits
  // up to `timeout_ms` (negative: no limit) while an earlier broadcast is being handed out.
  // -1 when the server does not run, the wait timed out, or the packet is larger than a
  // listener's read size.
  int Send(const CBuffer& packet, int timeout_ms,
           std::optional<uint32_t> alert_owner = std::nullopt);

  // How long a send may wait for a listener to make room before it is dropped (tests).
  void SetSendTimeLimit(int ms) { send_limit_ms_ = ms; }

 protected:
  std::unique_ptr<Connection> MakeConnection() override;
  bool OnAccepted(Connection& connection) override;
  bool OnEvent(Connection& connection, uint32_t events) override;
  void OnWake() override;

 private:
  struct Listener;
  bool Queue(Listener& listener, const std::shared_ptr<const std::string>& packet);
  bool Flush(Listener& listener);

  int send_limit_ms_ = kBroadcastSendTimeoutMs;
  std::mutex mutex_;
  std::condition_variable permit_free_;
  std::shared_ptr<const std::string> outgoing_;  // guarded by mutex_: the packet in hand-over
  std::optional<uint32_t> outgoing_owner_;        // guarded by mutex_: its audience
};

}  // namespace tolvan

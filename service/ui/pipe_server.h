// PipeServer: the event loop shared by the two local channels of the service (commands and
// broadcasts). One worker thread drives every connection of one socket through epoll: it
// accepts clients up to the instance limit (and each non-root user's share of it), closes
// a client past the limit at once, wakes on request from other threads, and drops
// connections whose progress deadline has passed. What a connection does with its events is
// the derived server's business.
//
// Connections are touched only on the worker thread; other threads reach the loop through
// Wake() and their own synchronisation.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/refusal_log_limiter.h"
#include "platform/local_socket.h"

namespace tolvan {

// Who is on the other end of a connection, taken when it was accepted.
struct PipePeer {
  platform::PeerCredentials credentials;
  std::string program;  // the peer's program file, empty when unknown
  bool administrator = false;  // decided once, when the connection was accepted
};

// "uid U, pid P, program X": the peer as the service's notices name it.
std::string PeerText(const PipePeer& peer);

// Tells whether the peer with these credentials is an administrator.
using AdministratorTest = std::function<bool(const platform::PeerCredentials&)>;

// Receives the server's own notices (refused clients, dropped connections): the service
// writes them to its log; tests collect them.
using PipeNoticeSink = std::function<void(const std::string&)>;

class PipeServer {
 public:
  using Clock = std::chrono::steady_clock;

  PipeServer() = default;
  PipeServer(const PipeServer&) = delete;
  PipeServer& operator=(const PipeServer&) = delete;
  virtual ~PipeServer();

  // Listens on `path` (mode 0666) and starts the worker thread. -1 with `error` set when the
  // socket or the thread cannot be made.
  int Start(const std::string& path, int max_instances, int max_per_user, std::string* error);
  // Ends the worker thread, closes every connection and removes the socket file.
  void Stop();
  bool Running() const { return running_.load(); }

  // Connections currently served.
  int ConnectedCount() const { return connected_.load(std::memory_order_acquire); }
  // True once any client has been accepted since the server was made (it stays set).
  bool EverConnected() const { return ever_connected_.load(std::memory_order_acquire); }

  // Connections whose peer passes `filter`. Any thread.
  int ConnectedCountWhere(const std::function<bool(const PipePeer&)>& filter) const;

  void SetNoticeSink(PipeNoticeSink sink) { notice_ = std::move(sink); }
  // Decides which peers are administrators (set before Start). Without it only root is.
  void SetAdministratorTest(AdministratorTest test) { is_admin_ = std::move(test); }
  // The interval of the refusal notices' rate limit (tests shorten it; set before Start).
  void SetRefusalLogInterval(std::chrono::milliseconds interval) {
    refusals_ = std::make_unique<RefusalLogLimiter>(interval);
  }
  // A refusal notice about `peer`, rate-limited per uid and `reason`. Any thread.
  void NoticeRefusal(const PipePeer& peer, const std::string& reason, const std::string& text);

 protected:
  struct Connection {
    virtual ~Connection() = default;
    uint32_t id = 0;
    platform::UniqueFd fd;
    PipePeer peer;
    Clock::time_point deadline = Clock::time_point::max();  // max: no limit
    uint32_t interest = 0;                                   // epoll events wanted
  };

  // Makes the connection object for an accepted client; null refuses it (closed at once).
  virtual std::unique_ptr<Connection> MakeConnection() = 0;
  // Called once right after the connection was registered with the loop. False drops it.
  virtual bool OnAccepted(Connection& connection) = 0;
  // Handles epoll `events` for the connection. False drops it.
  virtual bool OnEvent(Connection& connection, uint32_t events) = 0;
  // Runs on the worker thread after another thread called Wake().
  virtual void OnWake() {}

  // Asks the worker thread to run OnWake() soon. Any thread.
  void Wake();
  // Changes the epoll events watched for the connection. Worker thread only.
  void Watch(Connection& connection, uint32_t events);
  void Notice(const std::string& text) const;
  // Closes and forgets the connection; `why` (when given) goes to the notices.
  void Drop(uint32_t id, const char* why);
  std::map<uint32_t, std::unique_ptr<Connection>>& Connections() { return connections_; }

 private:
  void Run();
  void AcceptWaiting();
  void SweepExpired();
  void UpdateCount();
  uint32_t NextId();

  platform::UniqueFd listen_;
  platform::UniqueFd epoll_;
  platform::UniqueFd wake_;
  std::string path_;
  int max_instances_ = 0;
  int max_per_user_ = 0;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stop_{false};
  std::atomic<int> connected_{0};
  std::atomic<bool> ever_connected_{false};
  std::map<uint32_t, std::unique_ptr<Connection>> connections_;
  uint32_t next_id_ = kFirstConnectionId;
  PipeNoticeSink notice_;
  AdministratorTest is_admin_;
  std::unique_ptr<RefusalLogLimiter> refusals_ = std::make_unique<RefusalLogLimiter>();
  mutable std::mutex peers_mutex_;
  std::vector<PipePeer> peers_;  // guarded by peers_mutex_: who is connected, for other threads

  static constexpr uint32_t kFirstConnectionId = 1000;
  static constexpr uint64_t kWakeKey = 0;
  static constexpr uint64_t kListenKey = 1;
};

}  // namespace tolvan

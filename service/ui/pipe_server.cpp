/*
 * Implements the epoll loop behind both channels. Start creates the epoll set, an eventfd for
 * wake-ups and the listening socket, registers the latter two under the reserved keys 0 and 1, and
 * runs Run on a new thread. Run waits at most 250 ms at a time, sends wake-ups to OnWake, new
 * clients to AcceptWaiting and everything else, by connection id, to OnEvent, and sweeps deadlines
 * after every wait. Connections are owned and changed only on the worker thread; other threads see
 * a copy of the peers under peers_mutex_ and counts published through atomics. Stop joins the
 * thread before it clears the connections.
 */
#include "service/ui/pipe_server.h"

#include "common/connection_share.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

namespace tolvan {

namespace {

// How long the loop sleeps at most between two sweeps of the deadlines.
constexpr int kSweepIntervalMs = 250;
// Connects waiting to be accepted.
constexpr int kListenBacklog = 1024;

}  // namespace

// An empty program path is shown as "(unknown)".
std::string PeerText(const PipePeer& peer) {
  return "uid " + std::to_string(peer.credentials.uid) + ", pid " +
         std::to_string(peer.credentials.pid) + ", program " +
         (peer.program.empty() ? std::string("(unknown)") : peer.program);
}

PipeServer::~PipeServer() { Stop(); }

int PipeServer::Start(const std::string& path, int max_instances, int max_per_user,
                      std::string* error) {
  Stop();
  path_ = path;
  max_instances_ = max_instances;
  max_per_user_ = max_per_user;
  // Failure of either descriptor is reported once, with the errno left by the last failing call.
  epoll_.Reset(epoll_create1(EPOLL_CLOEXEC));
  wake_.Reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!epoll_.Valid() || !wake_.Valid()) {
    if (error) *error = std::string("cannot create the event loop: ") + std::strerror(errno);
    return -1;
  }
  // A deep backlog: a user who floods the socket with connects must not fill it so that
  // root's connect finds no room (each waiting connect is taken and judged at once).
  listen_.Reset(platform::ListenSeqPacket(path, 0666, kListenBacklog, error));
  if (!listen_.Valid()) return -1;
  epoll_event event{};
  event.events = EPOLLIN;
  // Keys 0 and 1 mark the wake and listen descriptors; connection ids start at 1000, so they never
  // collide with them.
  event.data.u64 = kWakeKey;
  epoll_ctl(epoll_.Get(), EPOLL_CTL_ADD, wake_.Get(), &event);
  event.data.u64 = kListenKey;
  epoll_ctl(epoll_.Get(), EPOLL_CTL_ADD, listen_.Get(), &event);
  // Cleared before the thread starts, so a flag left by an earlier Stop does not end the new loop
  // at once.
  stop_ = false;
  try {
    // std::thread throws std::system_error when no thread can be made; the socket file is then
    // removed again.
    thread_ = std::thread(&PipeServer::Run, this);
  } catch (const std::exception& e) {
    if (error) *error = std::string("cannot start the server thread: ") + e.what();
    listen_.Reset();
    unlink(path.c_str());
    return -1;
  }
  running_ = true;
  return 0;
}

void PipeServer::Stop() {
  // The name goes first, so that no client can connect to a server that is going away
  // (it would sit in the backlog until the socket closes).
  if (listen_.Valid()) unlink(path_.c_str());
  // Setting stop_ alone would take effect only after up to 250 ms in epoll_wait; Wake makes the
  // loop return sooner.
  if (thread_.joinable()) {
    stop_ = true;
    Wake();
    thread_.join();
  }
  running_ = false;
  // Cleared only after the join, because until then the worker thread owns the connections.
  connections_.clear();
  connected_ = 0;
  listen_.Reset();
  epoll_.Reset();
  wake_.Reset();
}

// The eventfd adds each write to its counter and Run reads the whole counter, so several wakes
// before the loop runs lead to one OnWake.
void PipeServer::Wake() {
  if (!wake_.Valid()) return;
  uint64_t one = 1;
  ssize_t ignored = write(wake_.Get(), &one, sizeof(one));
  (void)ignored;
}

// The cached interest avoids an epoll_ctl call when nothing changes; the id in the event data lets
// Run find the connection again.
void PipeServer::Watch(Connection& connection, uint32_t events) {
  if (connection.interest == events) return;
  epoll_event event{};
  event.events = events;
  event.data.u64 = connection.id;
  epoll_ctl(epoll_.Get(), EPOLL_CTL_MOD, connection.fd.Get(), &event);
  connection.interest = events;
}

void PipeServer::Notice(const std::string& text) const {
  if (notice_) notice_(text);
}

// After the largest id the counter wraps to 1000, never to the reserved keys 0 or 1. Example:
// next_id_ at UINT32_MAX hands out UINT32_MAX, then 1000, or 1001 if 1000 is still in use.
uint32_t PipeServer::NextId() {
  // IDs stay at or above 1000 and skip any still in use after a wrap.
  for (;;) {
    uint32_t id = next_id_;
    next_id_ = (next_id_ == std::numeric_limits<uint32_t>::max()) ? kFirstConnectionId : next_id_ + 1;
    if (connections_.find(id) == connections_.end()) return id;
  }
}

// Rebuilds the peers copy read by ConnectedCountWhere; the release store pairs with the acquire
// load in ConnectedCount. ever_connected_ is only ever set, never cleared.
void PipeServer::UpdateCount() {
  {
    std::lock_guard<std::mutex> lock(peers_mutex_);
    peers_.clear();
    for (const auto& [id, c] : connections_) peers_.push_back(c->peer);
  }
  connected_.store(static_cast<int>(connections_.size()), std::memory_order_release);
  if (!connections_.empty()) ever_connected_.store(true, std::memory_order_release);
}

// The filter runs while peers_mutex_ is held, so it must not call back into this server's peer
// counting.
int PipeServer::ConnectedCountWhere(const std::function<bool(const PipePeer&)>& filter) const {
  std::lock_guard<std::mutex> lock(peers_mutex_);
  int count = 0;
  for (const PipePeer& peer : peers_) count += filter(peer) ? 1 : 0;
  return count;
}

void PipeServer::NoticeRefusal(const PipePeer& peer, const std::string& reason,
                               const std::string& text) {
  uint64_t suppressed = 0;
  // The limiter decides per uid and reason whether this notice is written; when admitted, the
  // count of held-back notices is passed along with the text.
  if (!refusals_->Admit(static_cast<uint32_t>(peer.credentials.uid), reason, &suppressed)) return;
  Notice(RefusalLogLimiter::WithSuppressed(text + " (" + PeerText(peer) + ")", suppressed));
}

// Accepts until no connect is waiting. Counts of connections held by this uid and by all non-root
// users feed JudgeConnection; a refused descriptor closes when fd leaves scope at continue.
void PipeServer::AcceptWaiting() {
  for (;;) {
    platform::UniqueFd fd(platform::AcceptSeqPacket(listen_.Get()));
    if (!fd.Valid()) return;
    PipePeer peer;
    platform::GetPeerCredentials(fd.Get(), &peer.credentials);
    int held = 0, held_by_users = 0;
    for (const auto& [id, c] : connections_) {
      held += c->peer.credentials.uid == peer.credentials.uid;
      held_by_users += c->peer.credentials.uid != 0;
    }
    ConnectionVerdict verdict =
        JudgeConnection(static_cast<uint32_t>(peer.credentials.uid),
                        static_cast<int>(connections_.size()), held, held_by_users,
                        max_instances_, max_per_user_);
    if (verdict == ConnectionVerdict::kPastLimit) {
      NoticeRefusal(peer, "limit",
                    "refused a connection past the limit of " + std::to_string(max_instances_));
      continue;  // closed at once
    }
    if (verdict == ConnectionVerdict::kPastShare) {
      NoticeRefusal(peer, "share",
                    "refused a connection past the share of " + std::to_string(max_per_user_) +
                        " per user");
      continue;
    }
    // Program path and administrator status are looked up only for admitted clients.
    peer.program = platform::ProcessProgramPath(peer.credentials.pid);
    peer.administrator = is_admin_ ? is_admin_(peer.credentials) : peer.credentials.uid == 0;
    std::unique_ptr<Connection> connection = MakeConnection();
    if (!connection) continue;
    connection->id = NextId();
    connection->fd = std::move(fd);
    connection->peer = std::move(peer);
    connection->interest = EPOLLIN;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = connection->id;
    // When registration fails, the connection object is destroyed here and its descriptor closes.
    if (epoll_ctl(epoll_.Get(), EPOLL_CTL_ADD, connection->fd.Get(), &event) != 0) continue;
    // The reference is taken before the unique_ptr is moved into the map.
    Connection& ref = *connection;
    connections_.emplace(ref.id, std::move(connection));
    // Counted before OnAccepted, so a connection refused there is counted once and then removed by
    // Drop.
    UpdateCount();
    if (!OnAccepted(ref)) Drop(ref.id, "refused at the start");
  }
}

void PipeServer::Drop(uint32_t id, const char* why) {
  auto it = connections_.find(id);
  if (it == connections_.end()) return;
  // A null reason drops silently; Run uses this when OnEvent returns false.
  if (why != nullptr) NoticeRefusal(it->second->peer, why, std::string("dropped a connection: ") + why);
  // Closing the descriptor removes it from the epoll set.
  connections_.erase(it);
  UpdateCount();
}

void PipeServer::SweepExpired() {
  Clock::time_point now = Clock::now();
  // Ids are collected first because Drop erases from connections_, which would break the loop over
  // it. A deadline of time_point::max never expires.
  std::vector<uint32_t> expired;
  for (const auto& [id, c] : connections_) {
    if (c->deadline <= now) expired.push_back(id);
  }
  for (uint32_t id : expired) Drop(id, "no progress within its time limit");
}

void PipeServer::Run() {
  constexpr int kMaxEvents = 64;
  epoll_event events[kMaxEvents];
  while (!stop_.load()) {
    int n = epoll_wait(epoll_.Get(), events, kMaxEvents, kSweepIntervalMs);
    // An error other than an interrupted wait pauses 100 ms to keep the loop from spinning; with n
    // negative no event is handled.
    if (n < 0 && errno != EINTR) usleep(100 * 1000);
    for (int i = 0; i < n && !stop_.load(); ++i) {
      uint64_t key = events[i].data.u64;
      if (key == kWakeKey) {
        uint64_t count;
        // Reading resets the eventfd counter, so the wake key reports ready again only after the
        // next Wake.
        ssize_t ignored = read(wake_.Get(), &count, sizeof(count));
        (void)ignored;
        OnWake();
      } else if (key == kListenKey) {
        AcceptWaiting();
      } else {
        // An earlier event in the same batch may already have dropped this connection; its stale
        // event is skipped.
        auto it = connections_.find(static_cast<uint32_t>(key));
        if (it == connections_.end()) continue;
        bool keep = false;
        try {
          // An exception leaves keep false, so the failing connection is dropped after the notice.
          keep = OnEvent(*it->second, events[i].events);
        } catch (const std::exception& e) {
          Notice(std::string("connection failed: ") + e.what());
        }
        if (!keep) Drop(static_cast<uint32_t>(key), nullptr);
      }
    }
    // Runs after every wait, so deadlines are checked at least every 250 ms and a connection may
    // outlive its limit by up to that much.
    SweepExpired();
  }
  connections_.clear();
  UpdateCount();
}

}  // namespace tolvan

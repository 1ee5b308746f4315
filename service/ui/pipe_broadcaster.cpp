#include "service/ui/pipe_broadcaster.h"

#include <sys/epoll.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "common/pipe_protocol.h"
#include "service/ui/peer_authority.h"

namespace tolvan {

struct CPipeBroadcaster::Listener : PipeServer::Connection {
  std::deque<std::shared_ptr<const std::string>> queue;  // front: the packet being sent
};

CPipeBroadcaster::~CPipeBroadcaster() { Stop(); }

int CPipeBroadcaster::Send(const CBuffer& packet, int timeout_ms,
                           std::optional<uint32_t> alert_owner) {
  if (packet.Size() > kMaxBroadcastMessage || !Running()) return -1;
  auto bytes = std::make_shared<const std::string>(packet.GetText());
  std::unique_lock<std::mutex> lock(mutex_);
  auto free = [this] { return outgoing_ == nullptr || !Running(); };
  // Waits in slices so that a server stopped meanwhile is noticed.
  auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!free()) {
    if (timeout_ms >= 0 && std::chrono::steady_clock::now() >= give_up) return -1;
    permit_free_.wait_for(lock, std::chrono::milliseconds(100));
  }
  if (!Running()) return -1;
  outgoing_ = std::move(bytes);
  outgoing_owner_ = alert_owner;
  lock.unlock();
  Wake();
  return 0;
}

std::unique_ptr<PipeServer::Connection> CPipeBroadcaster::MakeConnection() {
  return std::make_unique<Listener>();
}

bool CPipeBroadcaster::OnAccepted(Connection& connection) {
  platform::SetSendBufferSize(connection.fd.Get(), static_cast<int>(4 * kMaxBroadcastMessage));
  return true;
}

void CPipeBroadcaster::OnWake() {
  std::shared_ptr<const std::string> packet;
  std::optional<uint32_t> owner;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    packet = std::move(outgoing_);
    outgoing_.reset();
    owner = outgoing_owner_;
  }
  permit_free_.notify_all();
  if (!packet) return;
  std::vector<uint32_t> failed;
  for (auto& [id, connection] : Connections()) {
    if (owner && !MaySeeAlert(*owner, connection->peer)) continue;
    if (!Queue(static_cast<Listener&>(*connection), packet)) failed.push_back(id);
  }
  for (uint32_t id : failed) Drop(id, "broadcast listener lost while sending");
}

bool CPipeBroadcaster::Queue(Listener& listener, const std::shared_ptr<const std::string>& packet) {
  // One packet in flight plus the queue bound; later packets are lost for this listener only.
  if (listener.queue.size() > kBroadcastQueueLimit) return true;
  listener.queue.push_back(packet);
  if (listener.queue.size() > 1) return true;  // already waiting for room
  return Flush(listener);
}

bool CPipeBroadcaster::Flush(Listener& listener) {
  while (!listener.queue.empty()) {
    const std::string& front = *listener.queue.front();
    if (platform::SendMessage(listener.fd.Get(), front.data(), front.size(), 0) != 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
      if (listener.deadline == Clock::time_point::max()) {
        listener.deadline = Clock::now() + std::chrono::milliseconds(send_limit_ms_);
      }
      Watch(listener, EPOLLIN | EPOLLOUT);
      return true;
    }
    listener.queue.pop_front();
    // Progress: the time limit starts again with the next packet that has to wait.
    listener.deadline = Clock::time_point::max();
  }
  Watch(listener, EPOLLIN);
  return true;
}

bool CPipeBroadcaster::OnEvent(Connection& connection, uint32_t events) {
  Listener& listener = static_cast<Listener&>(connection);
  if (events & EPOLLIN) {
    // A listener never sends; anything it does send is read and dropped. End of file or an
    // error means it went away.
    char scratch[256];
    long n = platform::ReceiveMessage(listener.fd.Get(), scratch, sizeof(scratch), 0);
    if (n == 0) return false;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EMSGSIZE) return false;
  }
  if (events & (EPOLLERR | EPOLLHUP)) return false;
  if (events & EPOLLOUT) return Flush(listener);
  return true;
}

}  // namespace tolvan

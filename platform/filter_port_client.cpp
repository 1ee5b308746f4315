#include "platform/filter_port_client.h"

#include <errno.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace tolvan::platform {
namespace {

uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, sizeof(v)); }

constexpr int kSendTimeoutMs = 2000;

}  // namespace

FilterPortClient::FilterPortClient() = default;
FilterPortClient::~FilterPortClient() = default;

int FilterPortClient::Connect(const std::string& path, PortRole role, int timeout_ms,
                              std::string* error) {
  Close();
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const int fd = ConnectSeqPacket(path, error);
    if (fd >= 0) {
      socket_.Reset(fd);
      break;
    }
    if (std::chrono::steady_clock::now() >= until) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  SetSendBufferSize(socket_.Get(), static_cast<int>(kFilterReceiveBufferSize) * 8);
  const uint32_t hello[] = {static_cast<uint32_t>(role), kEnvelopeVersion};
  uint32_t status = 0;
  if (SendValues(EnvelopeKind::kHello, hello, 2) != 0 ||
      ReceiveValues(EnvelopeKind::kHelloResult, &status, 1, timeout_ms) != 0) {
    *error = path + ": the filter did not answer the connection (" + std::strerror(errno) + ")";
    Close();
    return -1;
  }
  if (status != 0) {
    char text[64];
    std::snprintf(text, sizeof(text), ": the filter refused the connection (0x%08X)", status);
    *error = path + text;
    Close();
    return -1;
  }
  if (role == PortRole::kService) {
    epoll_.Reset(epoll_create1(EPOLL_CLOEXEC));
    stop_.Reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    epoll_event socket_event{};
    socket_event.events = EPOLLIN | EPOLLONESHOT;
    socket_event.data.fd = socket_.Get();
    epoll_event stop_event{};
    stop_event.events = EPOLLIN;  // level-triggered: wakes every waiter
    stop_event.data.fd = stop_.Get();
    if (!epoll_.Valid() || !stop_.Valid() ||
        epoll_ctl(epoll_.Get(), EPOLL_CTL_ADD, socket_.Get(), &socket_event) != 0 ||
        epoll_ctl(epoll_.Get(), EPOLL_CTL_ADD, stop_.Get(), &stop_event) != 0) {
      *error = path + ": cannot set up the request queue (" + std::strerror(errno) + ")";
      Close();
      return -1;
    }
  }
  return 0;
}

int FilterPortClient::SendValues(EnvelopeKind kind, const uint32_t* values, size_t count) {
  uint8_t message[kEnvelopeHeaderSize + 4 * 4];
  Store32(message, static_cast<uint32_t>(kind));
  Store32(message + 4, static_cast<uint32_t>(count * 4));
  for (size_t i = 0; i < count; ++i) Store32(message + kEnvelopeHeaderSize + 4 * i, values[i]);
  return SendMessage(socket_.Get(), message, kEnvelopeHeaderSize + count * 4, kSendTimeoutMs);
}

int FilterPortClient::ReceiveValues(EnvelopeKind kind, uint32_t* values, size_t count,
                                    int timeout_ms) {
  uint8_t message[64];
  const long n = ReceiveMessage(socket_.Get(), message, sizeof(message), timeout_ms);
  if (n != static_cast<long>(kEnvelopeHeaderSize + count * 4) ||
      Load32(message) != static_cast<uint32_t>(kind) || Load32(message + 4) != count * 4) {
    if (n >= 0) errno = EPROTO;
    return -1;
  }
  for (size_t i = 0; i < count; ++i) values[i] = Load32(message + kEnvelopeHeaderSize + 4 * i);
  return 0;
}

int FilterPortClient::PostRead() {
  const uint32_t size = kScanRequestMessageSize;
  return SendValues(EnvelopeKind::kPostRead, &size, 1);
}

int FilterPortClient::WaitRequest(uint8_t* buffer, std::span<const uint8_t>* payload) {
  if (!epoll_.Valid()) return -1;
  for (;;) {
    epoll_event event{};
    const int ready = epoll_wait(epoll_.Get(), &event, 1, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (ready == 0) continue;
    if (event.data.fd == stop_.Get()) return -1;
    const long n = ReceiveMessage(socket_.Get(), buffer, kFilterReceiveBufferSize, 0);
    const int receive_errno = errno;
    // Hand the socket to the next waiter before looking at what arrived.
    epoll_event rearm{};
    rearm.events = EPOLLIN | EPOLLONESHOT;
    rearm.data.fd = socket_.Get();
    epoll_ctl(epoll_.Get(), EPOLL_CTL_MOD, socket_.Get(), &rearm);
    if (n < 0 && (receive_errno == EAGAIN || receive_errno == EINTR)) continue;
    if (n <= 0) return -1;  // the filter ended the connection, or the socket failed
    if (static_cast<size_t>(n) < kEnvelopeHeaderSize ||
        Load32(buffer) != static_cast<uint32_t>(EnvelopeKind::kMessage) ||
        Load32(buffer + 4) != static_cast<size_t>(n) - kEnvelopeHeaderSize) {
      continue;  // nothing a service connection expects; no request to answer
    }
    *payload = std::span<const uint8_t>(buffer + kEnvelopeHeaderSize,
                                        static_cast<size_t>(n) - kEnvelopeHeaderSize);
    return 0;
  }
}

int FilterPortClient::Reply(const ScanReplyMessage& reply, uint32_t bytes) {
  if (bytes > sizeof(reply)) bytes = sizeof(reply);
  uint8_t message[kEnvelopeHeaderSize + sizeof(ScanReplyMessage)];
  Store32(message, static_cast<uint32_t>(EnvelopeKind::kReply));
  Store32(message + 4, bytes);
  std::memcpy(message + kEnvelopeHeaderSize, &reply, bytes);
  return SendMessage(socket_.Get(), message, kEnvelopeHeaderSize + bytes, kSendTimeoutMs);
}

int FilterPortClient::Command(const DriverCommand& command, uint32_t output_size,
                              uint32_t* returned, uint32_t* result, int timeout_ms) {
  uint32_t bytes = command.size;
  if (bytes < kDriverCommandHeaderSize || bytes > sizeof(DriverCommand)) return -1;
  uint8_t message[kEnvelopeHeaderSize + 4 + sizeof(DriverCommand)];
  Store32(message, static_cast<uint32_t>(EnvelopeKind::kCommand));
  Store32(message + 4, 4 + bytes);
  Store32(message + kEnvelopeHeaderSize, output_size);
  std::memcpy(message + kEnvelopeHeaderSize + 4, &command, bytes);
  if (SendMessage(socket_.Get(), message, kEnvelopeHeaderSize + 4 + bytes, kSendTimeoutMs) != 0) {
    return -1;
  }
  uint32_t values[2] = {0, 0};
  if (ReceiveValues(EnvelopeKind::kCommandResult, values, 2, timeout_ms) != 0) return -1;
  *returned = values[0];
  *result = values[1];
  return 0;
}

int FilterPortClient::Unload(bool force, uint32_t* status, int timeout_ms) {
  const uint32_t flags = force ? kUnloadForce : 0;
  if (SendValues(EnvelopeKind::kUnload, &flags, 1) != 0) return -1;
  return ReceiveValues(EnvelopeKind::kUnloadResult, status, 1, timeout_ms);
}

void FilterPortClient::Shutdown() {
  if (stop_.Valid()) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t written = write(stop_.Get(), &one, sizeof(one));
  }
  if (socket_.Valid()) shutdown(socket_.Get(), SHUT_RDWR);
}

void FilterPortClient::Close() {
  epoll_.Reset();
  stop_.Reset();
  socket_.Reset();
}

}  // namespace tolvan::platform

/*
 * Implements the service end of the filter port over a SOCK_SEQPACKET socket. Every message is an
 * envelope whose header holds the kind and the payload length as 32-bit words in host order,
 * written with Store32 and read with Load32. Small messages of plain 32-bit values go through
 * SendValues and ReceiveValues, which accept only an exact size. Connect must succeed before any
 * other call: it retries the socket, checks the peer, then exchanges the hello. Requests and
 * notices arrive through WaitEnvelope, which skips envelopes of other kinds, and Shutdown ends
 * every blocked receive.
 */
#include "platform/filter_port_client.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace tolvan::platform {
namespace {

// memcpy reads and writes at any offset of a byte buffer, aligned or not.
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
  // Any previous connection is dropped first, so a reconnect starts from a closed socket.
  Close();
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const int fd = ConnectSeqPacket(path, error);
    if (fd >= 0) {
      socket_.Reset(fd);
      // Nothing, not even the hello, goes to a port another user holds: the rules would
      // reach them, and protection would be reported while nothing is protected.
      if (CheckPeerIsTrusted(fd, path, error) != 0) {
        Close();
        return -1;
      }
      break;
    }
    // Attempts repeat every 20 ms while the socket cannot be reached; past the deadline -1 is
    // returned.
    if (std::chrono::steady_clock::now() >= until) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  SetSendBufferSize(socket_.Get(), static_cast<int>(kFilterReceiveBufferSize) * 8);
  // The hello carries the role and the envelope version; the filter answers with one status word,
  // where 0 means accepted.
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
    // For example, a status of 5 reads "(0x00000005)".
    std::snprintf(text, sizeof(text), ": the filter refused the connection (0x%08X)", status);
    *error = path + text;
    Close();
    return -1;
  }
  return 0;
}

int FilterPortClient::SendValues(EnvelopeKind kind, const uint32_t* values, size_t count) {
  // Holds a header plus up to four values; two values make a 16-byte message whose length field is
  // 8.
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
  // Only an exact fit is accepted: for two values, n must be 16, the kind must match and the
  // length field must be 8.
  if (n != static_cast<long>(kEnvelopeHeaderSize + count * 4) ||
      Load32(message) != static_cast<uint32_t>(kind) || Load32(message + 4) != count * 4) {
    // A message of the wrong shape sets EPROTO, while a failed receive keeps its own errno.
    if (n >= 0) errno = EPROTO;
    return -1;
  }
  for (size_t i = 0; i < count; ++i) values[i] = Load32(message + kEnvelopeHeaderSize + 4 * i);
  return 0;
}

int FilterPortClient::PostRead() {
  // The credit's single value is the request size the service can take.
  const uint32_t size = kScanRequestMessageSize;
  return SendValues(EnvelopeKind::kPostRead, &size, 1);
}

int FilterPortClient::WaitRequest(uint8_t* buffer, std::span<const uint8_t>* payload) {
  // With no time-out, WaitEnvelope never returns 1, so only 0 and -1 come back.
  return WaitEnvelope(EnvelopeKind::kMessage, buffer, payload, -1) == 0 ? 0 : -1;
}

int FilterPortClient::WaitNotice(uint8_t* buffer, std::span<const uint8_t>* payload,
                                 int timeout_ms) {
  return WaitEnvelope(EnvelopeKind::kNotice, buffer, payload, timeout_ms);
}

int FilterPortClient::WaitEnvelope(EnvelopeKind kind, uint8_t* buffer,
                                   std::span<const uint8_t>* payload, int timeout_ms) {
  if (!socket_.Valid()) return -1;
  for (;;) {
    // Each waiter blocks in a receive of its own: the socket gives every message to exactly
    // one of them, and Shutdown ends every receive (it then returns 0).
    const long n = ReceiveMessage(socket_.Get(), buffer, kFilterReceiveBufferSize, timeout_ms);
    // The receive drops a message larger than the buffer whole, and the wait goes on.
    if (n < 0 && errno == EMSGSIZE) continue;  // nothing this connection expects
    // A time-out is reported only when the caller asked for one; an unlimited wait never ends this
    // way.
    if (n < 0 && errno == EAGAIN && timeout_ms >= 0) return 1;
    if (n <= 0) return -1;  // the connection is shut down or ended, or the socket failed
    // The length field must equal the bytes after the header: a receive of 8 + 40 bytes needs a
    // length of 40.
    if (static_cast<size_t>(n) < kEnvelopeHeaderSize ||
        Load32(buffer) != static_cast<uint32_t>(kind) ||
        Load32(buffer + 4) != static_cast<size_t>(n) - kEnvelopeHeaderSize) {
      continue;  // nothing this connection expects; no request to answer
    }
    *payload = std::span<const uint8_t>(buffer + kEnvelopeHeaderSize,
                                        static_cast<size_t>(n) - kEnvelopeHeaderSize);
    return 0;
  }
}

int FilterPortClient::Reply(const ScanReplyMessage& reply, uint32_t bytes, bool post_read) {
  // bytes is clamped so that the copy below never reads past the reply.
  if (bytes > sizeof(reply)) bytes = sizeof(reply);
  uint8_t message[kEnvelopeHeaderSize + 4 + sizeof(ScanReplyMessage)];
  // With post_read the payload starts with the credit word, so 20 reply bytes give a length field
  // of 24 and a 32-byte message.
  const uint32_t read_bytes = post_read ? 4 : 0;
  Store32(message, static_cast<uint32_t>(post_read ? EnvelopeKind::kReplyAndRead
                                                   : EnvelopeKind::kReply));
  Store32(message + 4, read_bytes + bytes);
  if (post_read) Store32(message + kEnvelopeHeaderSize, kScanRequestMessageSize);
  std::memcpy(message + kEnvelopeHeaderSize + read_bytes, &reply, bytes);
  return SendMessage(socket_.Get(), message, kEnvelopeHeaderSize + read_bytes + bytes,
                     kSendTimeoutMs);
}

int FilterPortClient::Command(const DriverCommand& command, uint32_t output_size,
                              uint32_t* returned, uint32_t* result, int timeout_ms) {
  uint32_t bytes = command.size;
  // command.size must cover at least the command header and at most the whole structure; otherwise
  // nothing is sent.
  if (bytes < kDriverCommandHeaderSize || bytes > sizeof(DriverCommand)) return -1;
  uint8_t message[kEnvelopeHeaderSize + 4 + sizeof(DriverCommand)];
  Store32(message, static_cast<uint32_t>(EnvelopeKind::kCommand));
  // The payload is the output size word followed by the command's own bytes.
  Store32(message + 4, 4 + bytes);
  Store32(message + kEnvelopeHeaderSize, output_size);
  std::memcpy(message + kEnvelopeHeaderSize + 4, &command, bytes);
  if (SendMessage(socket_.Get(), message, kEnvelopeHeaderSize + 4 + bytes, kSendTimeoutMs) != 0) {
    return -1;
  }
  uint32_t values[2] = {0, 0};
  // The answer is two words: the returned byte count, then the result.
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
  // SHUT_RDWR makes every blocked receive return 0, which WaitEnvelope turns into -1; the
  // descriptor stays open until Close.
  if (socket_.Valid()) shutdown(socket_.Get(), SHUT_RDWR);
}

void FilterPortClient::Close() { socket_.Reset(); }

}  // namespace tolvan::platform

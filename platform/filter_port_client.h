// The service's end of TolvanFilter's port: a SOCK_SEQPACKET socket in the runtime folder
// that carries the port's structures inside small envelopes (docs/filter.md; kinds and
// roles in driver/core/port_messages.h): an 8-byte header {kind, length}, then the
// payload. A connection first names its role: the service
// connection receives requests and replies to them; a control connection carries commands
// and unload requests, so a thread waiting for requests never takes a command's answer.
//
// Requests reach the service only against posted reads (credits), as on the original
// port. Several threads may wait for requests on one connection at once: each arrived
// request goes to exactly one of them (each blocks in a receive of its own on the socket),
// like a completion port. Shutdown wakes every waiter for good.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "driver/core/port_messages.h"
#include "platform/local_socket.h"

namespace tolvan::platform {

// Room for the largest envelope the filter sends, plus a margin that lets an oversized
// message show as one rather than as a failed receive.
inline constexpr size_t kFilterReceiveBufferSize =
    kEnvelopeHeaderSize + kScanRequestMessageSize + 64;

class FilterPortClient {
 public:
  FilterPortClient();
  ~FilterPortClient();
  FilterPortClient(const FilterPortClient&) = delete;
  FilterPortClient& operator=(const FilterPortClient&) = delete;

  // Connects to the port socket at `path` with `role`, retrying for up to `timeout_ms`
  // while nobody listens yet, and waits for the filter to accept the role. Returns 0, or
  // -1 with `error` naming the path and the reason.
  int Connect(const std::string& path, PortRole role, int timeout_ms, std::string* error);
  bool connected() const { return socket_.Valid(); }
  // The connection's socket (-1 when not connected), for asking who is on the other end.
  int descriptor() const { return socket_.Get(); }

  // Service role. Posts one read (one credit for a request). 0 / -1.
  int PostRead();
  // Waits without limit for the next request envelope and returns its payload (which
  // should be a ScanRequestMessage; the caller checks) inside `buffer`
  // (kFilterReceiveBufferSize bytes). Returns 0 with `payload` set, or -1 when the
  // connection is shut down, ends or fails. Safe to call from several threads at once.
  int WaitRequest(uint8_t* buffer, std::span<const uint8_t>* payload);
  // Sends the first `bytes` bytes of `reply`; with `post_read`, posts the next read in the
  // same message (as PostRead would, one message less). 0 / -1.
  int Reply(const ScanReplyMessage& reply, uint32_t bytes, bool post_read = false);

  // Notice role. Waits up to `timeout_ms` for the next notice envelope and returns its
  // payload (which should be a ScanRequest; the caller checks) inside `buffer`
  // (kFilterReceiveBufferSize bytes). Returns 0 with `payload` set, 1 on time-out, or -1
  // when the connection is shut down, ends or fails.
  int WaitNotice(uint8_t* buffer, std::span<const uint8_t>* payload, int timeout_ms);

  // Control role. Sends `command` (its first command.size bytes) with room for
  // `output_size` answer bytes and waits up to `timeout_ms` for the answer. Returns 0 with
  // the returned byte count and result, or -1 when nothing (well-formed) came back.
  int Command(const DriverCommand& command, uint32_t output_size, uint32_t* returned,
              uint32_t* result, int timeout_ms);
  // Asks the filter to unload. Returns 0 with its status (0 = unloading), or -1.
  int Unload(bool force, uint32_t* status, int timeout_ms);

  // Wakes every waiter of WaitRequest for good and stops all traffic; the descriptor stays
  // open until Close, so no thread can meet a reused descriptor number.
  void Shutdown();
  void Close();

 private:
  int SendValues(EnvelopeKind kind, const uint32_t* values, size_t count);
  // Receives one envelope of `kind` with `count` 32-bit values into `values`.
  int ReceiveValues(EnvelopeKind kind, uint32_t* values, size_t count, int timeout_ms);
  // Waits for the next envelope of `kind`, skipping any other; WaitRequest and WaitNotice.
  int WaitEnvelope(EnvelopeKind kind, uint8_t* buffer, std::span<const uint8_t>* payload,
                   int timeout_ms);

  UniqueFd socket_;
};

}  // namespace tolvan::platform

// The envelope that carries the filter port's messages over a local SOCK_SEQPACKET socket.
//
// The port structures (ScanRequestMessage, ScanReplyMessage, DriverCommand and the
// results) travel byte for byte inside one envelope per socket message: an 8-byte header
// {Kind, Length} and Length payload bytes. The first envelope on a connection is Hello and
// names the connection's role, so the request stream of the one service connection never
// meets command results: commands go over control connections of their own, and a reader
// waiting for requests can never take a command's answer. docs/filter.md describes every
// kind.
//
// DecodeEnvelope checks the framing: a known kind, a length that matches the message and
// is what the kind requires. The port structures inside are checked by the driver core's
// decoders (driver/core/port_codec.h) where they are used. Nothing reads past the span.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "driver/core/port_messages.h"

namespace tolvan {

// The envelope's version, kinds and roles are in driver/core/port_messages.h.

// One decoded message. Spans refer into the decoded bytes.
struct Envelope {
  EnvelopeKind kind{};
  uint32_t value = 0;   // Hello: role; PostRead, ReplyAndRead: buffer size; Command: output size;
                        // Unload: flags; HelloResult/UnloadResult: status; Verdict: verdict;
                        // CommandResult: returned bytes
  uint32_t value2 = 0;  // Hello: version; CommandResult: result
  std::span<const std::byte> payload;  // Message: 4156 bytes; Command: the command's bytes;
                                       // Judge, Notice: 4140 bytes
  ScanReplyMessage reply{};            // Reply, ReplyAndRead (bytes that did not come are zero)
  uint32_t reply_bytes = 0;            // Reply, ReplyAndRead: reply bytes received (16..32)
};

// Decodes one received message. Returns 0, or -1 when the bytes are not exactly one
// well-formed envelope of a known kind.
int DecodeEnvelope(std::span<const uint8_t> bytes, Envelope* out);

// Largest envelope any side sends (a Message).
inline constexpr size_t kMaxEnvelopeSize = kEnvelopeHeaderSize + kScanRequestMessageSize;

// Encoders write into `out` (at least kMaxEnvelopeSize bytes) and return the length.
size_t EncodeValues(EnvelopeKind kind, std::span<const uint32_t> values, uint8_t* out);
size_t EncodeMessage(const ScanRequestMessage& message, uint8_t* out);
size_t EncodeReply(const ScanReplyMessage& reply, uint32_t bytes, uint8_t* out);
size_t EncodeReplyAndRead(const ScanReplyMessage& reply, uint32_t bytes, uint32_t buffer_size,
                          uint8_t* out);
size_t EncodeCommand(uint32_t output_size, std::span<const std::byte> command, uint8_t* out);
size_t EncodeJudge(const ScanRequest& request, uint8_t* out);
size_t EncodeNotice(const ScanRequest& notice, uint8_t* out);

}  // namespace tolvan

/*
 * Frames port structures as an 8-byte header of two host-order 32-bit words, kind then payload
 * length, followed by the payload copied byte for byte. Encoders write the payload at offset
 * kEnvelopeHeaderSize, then the header, and return header plus payload length. DecodeEnvelope
 * requires the header's length to match the bytes received exactly, then reads one or two 32-bit
 * values for the kinds ValueCount knows, or bounds the payload for structure kinds; spans in the
 * result point into the input, which must outlive them.
 */
#include "driver/filter/port_envelope.h"

#include <cstring>

namespace tolvan {
namespace {

// memcpy avoids an unaligned read; the word is in host order, as Header writes it.
uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

size_t Header(EnvelopeKind kind, size_t payload, uint8_t* out) {
  const uint32_t header[2] = {static_cast<uint32_t>(kind), static_cast<uint32_t>(payload)};
  std::memcpy(out, header, sizeof(header));
  // The total the caller sends: header plus payload.
  return kEnvelopeHeaderSize + payload;
}

size_t Payload(EnvelopeKind kind, const void* data, size_t size, uint8_t* out) {
  std::memcpy(out + kEnvelopeHeaderSize, data, size);
  return Header(kind, size, out);
}

// How many 32-bit values a kind carries (-1: not a value kind).
int ValueCount(EnvelopeKind kind) {
  switch (kind) {
    case EnvelopeKind::kHello:
    case EnvelopeKind::kCommandResult:
      return 2;
    case EnvelopeKind::kHelloResult:
    case EnvelopeKind::kPostRead:
    case EnvelopeKind::kUnload:
    case EnvelopeKind::kUnloadResult:
    case EnvelopeKind::kVerdict:
      return 1;
    default:
      return -1;
  }
}

}  // namespace

int DecodeEnvelope(std::span<const uint8_t> bytes, Envelope* out) {
  if (bytes.size() < kEnvelopeHeaderSize) return -1;
  const uint32_t length = Load32(bytes.data() + 4);
  // With 12 bytes received a length of 4 passes and 8 fails, so truncated or trailing bytes are
  // rejected and no read below passes the span.
  if (length != bytes.size() - kEnvelopeHeaderSize) return -1;
  const uint8_t* p = bytes.data() + kEnvelopeHeaderSize;
  *out = Envelope{};
  out->kind = static_cast<EnvelopeKind>(Load32(bytes.data()));
  if (int count = ValueCount(out->kind); count > 0) {
    // A Hello must carry exactly 8 payload bytes, a Verdict 4; a CommandResult must also report 0
    // or kCommandResultSize returned bytes.
    if (length != static_cast<uint32_t>(count) * 4) return -1;
    out->value = Load32(p);
    if (count > 1) out->value2 = Load32(p + 4);
    if (out->kind == EnvelopeKind::kCommandResult && out->value != 0 &&
        out->value != kCommandResultSize)
      return -1;
    return 0;
  }
  const auto* payload = reinterpret_cast<const std::byte*>(p);
  switch (out->kind) {
    case EnvelopeKind::kMessage:
      if (length != kScanRequestMessageSize) return -1;
      out->payload = {payload, length};
      return 0;
    case EnvelopeKind::kReply:
      // The service sends min(reply length, 32) bytes: the header at least, so that the
      // reply can be matched; whether it is a whole reply is the filter's judgement.
      if (length < kPortReplyHeaderSize || length > kScanReplyMessageSize) return -1;
      std::memcpy(&out->reply, p, length);
      out->reply_bytes = length;
      return 0;
    case EnvelopeKind::kReplyAndRead:
      if (length < 4 + kPortReplyHeaderSize || length > 4 + kScanReplyMessageSize) return -1;
      // The leading word is the buffer size for the next read; the reply follows it.
      out->value = Load32(p);
      std::memcpy(&out->reply, p + 4, length - 4);
      out->reply_bytes = length - 4;
      return 0;
    case EnvelopeKind::kCommand:
      // Whether Size and the length fit the command is the filter's judgement (a wrong
      // one is answered with a failure status); the envelope only bounds the bytes.
      if (length < 4 + kDriverCommandHeaderSize || length > 4 + kAddRuleCommandSize) return -1;
      out->value = Load32(p);
      out->payload = {payload + 4, length - 4};
      return 0;
    case EnvelopeKind::kJudge:
    case EnvelopeKind::kNotice:
      if (length != kScanRequestSize) return -1;
      out->payload = {payload, length};
      return 0;
    default:
      return -1;
  }
}

size_t EncodeValues(EnvelopeKind kind, std::span<const uint32_t> values, uint8_t* out) {
  return Payload(kind, values.data(), values.size_bytes(), out);
}

size_t EncodeMessage(const ScanRequestMessage& message, uint8_t* out) {
  return Payload(EnvelopeKind::kMessage, &message, sizeof(message), out);
}

size_t EncodeReply(const ScanReplyMessage& reply, uint32_t bytes, uint8_t* out) {
  return Payload(EnvelopeKind::kReply, &reply, bytes < sizeof(reply) ? bytes : sizeof(reply),
                 out);
}

size_t EncodeReplyAndRead(const ScanReplyMessage& reply, uint32_t bytes, uint32_t buffer_size,
                          uint8_t* out) {
  // Capped at the structure, so at most 4 plus sizeof(reply) payload bytes are written.
  if (bytes > sizeof(reply)) bytes = sizeof(reply);
  std::memcpy(out + kEnvelopeHeaderSize, &buffer_size, 4);
  std::memcpy(out + kEnvelopeHeaderSize + 4, &reply, bytes);
  return Header(EnvelopeKind::kReplyAndRead, 4 + bytes, out);
}

size_t EncodeCommand(uint32_t output_size, std::span<const std::byte> command, uint8_t* out) {
  // A command longer than kAddRuleCommandSize is cut to it, the largest command payload the
  // decoder accepts.
  const size_t bytes = command.size() < kAddRuleCommandSize ? command.size() : kAddRuleCommandSize;
  std::memcpy(out + kEnvelopeHeaderSize, &output_size, 4);
  std::memcpy(out + kEnvelopeHeaderSize + 4, command.data(), bytes);
  return Header(EnvelopeKind::kCommand, 4 + bytes, out);
}

size_t EncodeJudge(const ScanRequest& request, uint8_t* out) {
  return Payload(EnvelopeKind::kJudge, &request, sizeof(request), out);
}

size_t EncodeNotice(const ScanRequest& notice, uint8_t* out) {
  return Payload(EnvelopeKind::kNotice, &notice, sizeof(notice), out);
}

}  // namespace tolvan

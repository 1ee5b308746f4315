#include "driver/filter/port_envelope.h"

#include <cstring>

namespace tolvan {
namespace {

uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

size_t Header(EnvelopeKind kind, size_t payload, uint8_t* out) {
  EnvelopeHeader h{static_cast<uint32_t>(kind), static_cast<uint32_t>(payload)};
  std::memcpy(out, &h, sizeof(h));
  return kEnvelopeHeaderSize + payload;
}

// Payload sizes of the kinds that carry only 32-bit values.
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
  const uint32_t kind = Load32(bytes.data());
  const uint32_t length = Load32(bytes.data() + 4);
  if (length != bytes.size() - kEnvelopeHeaderSize) return -1;
  const uint8_t* p = bytes.data() + kEnvelopeHeaderSize;
  *out = Envelope{};
  out->kind = static_cast<EnvelopeKind>(kind);
  if (int count = ValueCount(out->kind); count > 0) {
    if (length != static_cast<uint32_t>(count) * 4) return -1;
    out->value = Load32(p);
    if (count > 1) out->value2 = Load32(p + 4);
    if (out->kind == EnvelopeKind::kCommandResult && out->value != 0 &&
        out->value != kCommandResultSize)
      return -1;
    return 0;
  }
  switch (out->kind) {
    case EnvelopeKind::kMessage: {
      if (length != kScanRequestMessageSize) return -1;
      // The payload follows an 8-byte header in a buffer the caller aligned for us.
      if (reinterpret_cast<uintptr_t>(p) % alignof(ScanRequestMessage) != 0) return -1;
      out->message = reinterpret_cast<const ScanRequestMessage*>(p);
      const ScanRequest& r = out->message->request;
      if (r.size != kScanRequestSize || r.path_length > kMaxPathUnits ||
          r.data_length > kMaxDataBytes)
        return -1;
      return 0;
    }
    case EnvelopeKind::kReply:
      // The service sends min(reply length, 32) bytes: at least the reply header and a Size.
      if (length < kPortReplyHeaderSize + 4 || length > kScanReplyMessageSize) return -1;
      std::memcpy(&out->reply, p, length);
      out->reply_bytes = length;
      return 0;
    case EnvelopeKind::kCommand: {
      if (length < 4 + kDriverCommandHeaderSize) return -1;
      out->value = Load32(p);
      const uint32_t command_bytes = length - 4;
      const uint8_t* c = p + 4;
      // Whether Size and the length fit the command is the filter's judgement (a wrong one
      // is answered with a failure status); the envelope only bounds the bytes.
      if (command_bytes > kAddRuleCommandSize) return -1;
      if (reinterpret_cast<uintptr_t>(c) % alignof(DriverCommand) != 0) return -1;
      out->command = reinterpret_cast<const DriverCommand*>(c);
      out->command_bytes = command_bytes;
      return 0;
    }
    case EnvelopeKind::kJudge: {
      if (length != kScanRequestSize) return -1;
      if (reinterpret_cast<uintptr_t>(p) % alignof(ScanRequest) != 0) return -1;
      out->request = reinterpret_cast<const ScanRequest*>(p);
      const ScanRequest& r = *out->request;
      if (r.size != kScanRequestSize || r.event_type != EventRegistry ||
          r.path_length > kMaxPathUnits || r.data_length > kMaxDataBytes)
        return -1;
      return 0;
    }
    default:
      return -1;
  }
}

size_t EncodeValues(EnvelopeKind kind, std::span<const uint32_t> values, uint8_t* out) {
  std::memcpy(out + kEnvelopeHeaderSize, values.data(), values.size_bytes());
  return Header(kind, values.size_bytes(), out);
}

size_t EncodeMessage(const ScanRequestMessage& message, uint8_t* out) {
  std::memcpy(out + kEnvelopeHeaderSize, &message, sizeof(message));
  return Header(EnvelopeKind::kMessage, sizeof(message), out);
}

size_t EncodeReply(const ScanReplyMessage& reply, uint32_t bytes, uint8_t* out) {
  if (bytes > sizeof(reply)) bytes = sizeof(reply);
  std::memcpy(out + kEnvelopeHeaderSize, &reply, bytes);
  return Header(EnvelopeKind::kReply, bytes, out);
}

size_t EncodeCommand(uint32_t output_size, const DriverCommand& command, uint32_t bytes,
                     uint8_t* out) {
  if (bytes > sizeof(command)) bytes = sizeof(command);
  std::memcpy(out + kEnvelopeHeaderSize, &output_size, 4);
  std::memcpy(out + kEnvelopeHeaderSize + 4, &command, bytes);
  return Header(EnvelopeKind::kCommand, 4 + bytes, out);
}

size_t EncodeJudge(const ScanRequest& request, uint8_t* out) {
  std::memcpy(out + kEnvelopeHeaderSize, &request, sizeof(request));
  return Header(EnvelopeKind::kJudge, sizeof(request), out);
}

}  // namespace tolvan

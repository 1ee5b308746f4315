/*
 * Client side of the daemon's port over a local seq-packet socket. Each call encodes one envelope
 * into the single `buffer_`, sends it with a 2 s bound and, for calls that expect an answer,
 * reuses that same buffer in ReceiveValue to decode the reply, so only one exchange should use a
 * client at a time. Connect must come first: it sets `fd_` and performs the Hello handshake that
 * fixes the role. The two free functions build rule records for Command uploads.
 */
#include "driver/filter/testing/port_client.h"

#include <errno.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "common/utf16.h"

namespace tolvan::testing {

namespace {
// Room for the largest envelope plus 64 bytes; the same buffer holds both outgoing encodings and
// incoming messages.
constexpr size_t kBufferSize = kMaxEnvelopeSize + 64;
}

PortClient::PortClient() : buffer_(new uint8_t[kBufferSize]) {}
PortClient::~PortClient() = default;

void PortClient::Close() { fd_.Reset(); }

// Retries every 20 ms until `timeout_ms` passes, since the daemon may not be listening yet; a
// daemon that never listens gives -1.
int64_t PortClient::Connect(const std::string& runtime_dir, PortRole role, int timeout_ms) {
  std::string path = runtime_dir + std::string(kPortName);
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::string error;
  for (;;) {
    int fd = platform::ConnectSeqPacket(path, &error);
    if (fd >= 0) {
      fd_.Reset(fd);
      break;
    }
    if (std::chrono::steady_clock::now() >= until) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The Hello carries the role and the envelope version; the daemon's status comes back as the
  // first value of kHelloResult.
  uint32_t hello[] = {static_cast<uint32_t>(role), kEnvelopeVersion};
  size_t len = EncodeValues(EnvelopeKind::kHello, hello, buffer_.get());
  if (platform::SendMessage(fd_.Get(), buffer_.get(), len, 2000) != 0) return -1;
  return ReceiveValue(EnvelopeKind::kHelloResult, 0, 5000);
}

int PortClient::PostRead(uint32_t buffer_size) {
  uint32_t v[] = {buffer_size};
  size_t len = EncodeValues(EnvelopeKind::kPostRead, v, buffer_.get());
  return platform::SendMessage(fd_.Get(), buffer_.get(), len, 2000);
}

int PortClient::Receive(ScanRequestMessage* out, int timeout_ms) {
  long n = platform::ReceiveMessage(fd_.Get(), buffer_.get(), kBufferSize, timeout_ms);
  if (n <= 0) return -1;
  Envelope e;
  // Any envelope other than a request message (a stray result, say) counts as a failure rather
  // than being mistaken for a request.
  if (DecodeEnvelope(std::span<const uint8_t>(buffer_.get(), static_cast<size_t>(n)), &e) != 0 ||
      e.kind != EnvelopeKind::kMessage)
    return -1;
  std::memcpy(out, e.message, sizeof(*out));
  return 0;
}

int PortClient::Reply(const ScanRequestMessage& request, uint32_t verdict, uint32_t flags) {
  ScanReplyMessage reply{};
  reply.header.status = 0;
  reply.header.message_id = request.header.message_id;
  reply.reply = {kScanReplySize, verdict, flags, 0};
  // Clips the reply to what the request has room for: a request whose reply_length is 0 gets a
  // zero-byte reply.
  uint32_t bytes = request.header.reply_length < kScanReplyMessageSize
                       ? request.header.reply_length
                       : kScanReplyMessageSize;
  size_t len = EncodeReply(reply, bytes, buffer_.get());
  return platform::SendMessage(fd_.Get(), buffer_.get(), len, 2000);
}

int64_t PortClient::Command(uint32_t code, const DriverRuleRecord* record,
                            uint32_t output_size) {
  auto command = std::make_unique<DriverCommand>();
  // Zeroes the whole command, padding included, so a header-only command sends no leftover record
  // bytes.
  std::memset(command.get(), 0, sizeof(DriverCommand));
  command->code = code;
  uint32_t bytes = kDriverCommandHeaderSize;
  if (record) {
    command->record = *record;
    bytes = kAddRuleCommandSize;
  }
  command->size = bytes;
  size_t len = EncodeCommand(output_size, *command, bytes, buffer_.get());
  if (platform::SendMessage(fd_.Get(), buffer_.get(), len, 2000) != 0) return -1;
  // A command's result travels as the envelope's second value, unlike Hello, Unload and Judge.
  return ReceiveValue(EnvelopeKind::kCommandResult, 1, 5000);
}

int64_t PortClient::Unload(bool force) {
  uint32_t v[] = {force ? kUnloadForce : 0u};
  size_t len = EncodeValues(EnvelopeKind::kUnload, v, buffer_.get());
  if (platform::SendMessage(fd_.Get(), buffer_.get(), len, 2000) != 0) return -1;
  return ReceiveValue(EnvelopeKind::kUnloadResult, 0, 5000);
}

int64_t PortClient::Judge(const ScanRequest& request, int timeout_ms) {
  size_t len = EncodeJudge(request, buffer_.get());
  if (platform::SendMessage(fd_.Get(), buffer_.get(), len, 2000) != 0) return -1;
  return ReceiveValue(EnvelopeKind::kVerdict, 0, timeout_ms);
}

// Returns -1 on time-out, a closed socket, a bad envelope or an envelope of another kind; index 0
// selects `value`, anything else `value2`.
int64_t PortClient::ReceiveValue(EnvelopeKind kind, int index, int timeout_ms) {
  long n = platform::ReceiveMessage(fd_.Get(), buffer_.get(), kBufferSize, timeout_ms);
  if (n <= 0) return -1;
  Envelope e;
  if (DecodeEnvelope(std::span<const uint8_t>(buffer_.get(), static_cast<size_t>(n)), &e) != 0 ||
      e.kind != kind)
    return -1;
  return index == 0 ? e.value : e.value2;
}

DriverRuleRecord PathRecord(uint32_t group, const std::string& pattern, uint32_t match_op,
                            uint32_t unmatch_op) {
  DriverRuleRecord r{};
  r.size = kDriverRuleRecordSize;
  r.group_id = group;
  r.support_event = EventFile;
  r.compare_type = ComparePath;
  r.match_operation = match_op;
  r.unmatch_operation = unmatch_op;
  std::u16string upper = Utf16Upcase(ToUtf16(pattern));
  // Longer patterns are cut to kMaxPathUnits UTF-16 units; the rest of `path` stays zero from the
  // value-initialized record.
  size_t units = upper.size() < kMaxPathUnits ? upper.size() : kMaxPathUnits;
  r.path_length = static_cast<uint16_t>(units);
  std::memcpy(r.path, upper.data(), units * 2);
  return r;
}

// Leaves the path empty; `flag` holds the access bits the record compares.
DriverRuleRecord AccessRecord(uint32_t group, uint32_t flag, uint32_t match_op,
                              uint32_t unmatch_op) {
  DriverRuleRecord r{};
  r.size = kDriverRuleRecordSize;
  r.group_id = group;
  r.support_event = EventFile;
  r.compare_type = CompareAccess;
  r.flag = flag;
  r.match_operation = match_op;
  r.unmatch_operation = unmatch_op;
  return r;
}

}  // namespace tolvan::testing

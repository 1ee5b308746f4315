/*
 * Speaks the envelope protocol over one seqpacket socket, using a single heap buffer for every
 * send and receive, so calls on one client must not overlap. Connect retries every 20 ms until its
 * deadline, checks the peer, then sends Hello with the role and version and returns the
 * HelloResult status. Each later call encodes one envelope, sends it within 2 s and, where an
 * answer is expected, waits for one envelope of the expected kind; anything else counts as -1.
 */
#include "driver/filter/port_client.h"

#include <errno.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "driver/core/port_codec.h"

namespace tolvan {

namespace {
// Room for the largest envelope any side sends, with 64 bytes to spare.
constexpr size_t kBufferSize = kMaxEnvelopeSize + 64;
}

PortClient::PortClient() : buffer_(new uint8_t[kBufferSize]) {}
PortClient::~PortClient() = default;

void PortClient::Close() { fd_.Reset(); }

int64_t PortClient::Connect(const std::string& runtime_dir, PortRole role, int timeout_ms) {
  std::string path = runtime_dir + std::string(kPortName);
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::string error;
  for (;;) {
    int fd = platform::ConnectSeqPacket(path, &error);
    if (fd >= 0) {
      fd_.Reset(fd);
      // A port another user holds is not the filter: nothing is sent to it, no verdict
      // taken from it.
      if (platform::CheckPeerIsTrusted(fd, path, &error) != 0) {
        // Dropping the descriptor makes connected() report false for a port that failed the peer
        // check.
        fd_.Reset();
        return -1;
      }
      break;
    }
    // Only failed connects are retried; with timeout_ms 0 exactly one attempt is made.
    if (std::chrono::steady_clock::now() >= until) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  uint32_t hello[] = {static_cast<uint32_t>(role), kEnvelopeVersion};
  size_t len = EncodeValues(EnvelopeKind::kHello, hello, buffer_.get());
  if (platform::SendMessage(fd_.Get(), buffer_.get(), len, 2000) != 0) return -1;
  // A nonzero status leaves the socket open; the caller decides from the returned value.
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
  if (DecodeEnvelope(std::span<const uint8_t>(buffer_.get(), static_cast<size_t>(n)), &e) != 0 ||
      e.kind != EnvelopeKind::kMessage)
    return -1;
  // The envelope already fixed the payload length; the port codec checks the message's contents.
  return DecodeScanRequestMessage(e.payload, out->header, out->request) == PortError::kOk ? 0
                                                                                          : -1;
}

int PortClient::Reply(const ScanRequestMessage& request, uint32_t verdict, uint32_t flags,
                      bool post_read) {
  ScanReplyMessage reply{};
  reply.header.status = 0;
  reply.header.message_id = request.header.message_id;
  reply.reply = {kScanReplySize, verdict, flags, 0};
  // Sends no more than the request's reply_length: a length below kScanReplyMessageSize, such as
  // the header alone, is honoured, a larger one is capped.
  uint32_t bytes = request.header.reply_length < kScanReplyMessageSize
                       ? request.header.reply_length
                       : kScanReplyMessageSize;
  size_t len = post_read ? EncodeReplyAndRead(reply, bytes, kScanRequestMessageSize, buffer_.get())
                         : EncodeReply(reply, bytes, buffer_.get());
  return platform::SendMessage(fd_.Get(), buffer_.get(), len, 2000);
}

int64_t PortClient::Command(uint32_t code, const DriverRuleRecord* record,
                            uint32_t output_size) {
  // With a record an AddRule command is built from it, whatever `code` is; otherwise a bare
  // command with `code`.
  auto command = std::make_unique<DriverCommand>(record ? MakeAddRuleCommand(*record)
                                                        : MakeCommand(code));
  size_t len = EncodeCommand(output_size, CommandBytes(*command), buffer_.get());
  if (platform::SendMessage(fd_.Get(), buffer_.get(), len, 2000) != 0) return -1;
  long n = platform::ReceiveMessage(fd_.Get(), buffer_.get(), kBufferSize, 5000);
  Envelope e;
  // Accepted only when the filter reported kCommandResultSize returned bytes, so a call with
  // another output_size yields -1 even after the command ran.
  if (n <= 0 ||
      DecodeEnvelope(std::span<const uint8_t>(buffer_.get(), static_cast<size_t>(n)), &e) != 0 ||
      e.kind != EnvelopeKind::kCommandResult || e.value != kCommandResultSize)
    return -1;
  return e.value2;
}

int64_t PortClient::Upload(const std::vector<DriverRuleRecord>& records, bool staged) {
  int64_t result = Command(staged ? CmdStageRules : CmdClearRules);
  if (result != 0) return result;
  // Sent last record first; a failing record ends the upload before CmdEnableScan is sent.
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    result = Command(CmdAddRule, &*it);
    if (result != 0) return result;
  }
  return Command(CmdEnableScan);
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

int PortClient::ReceiveNotice(ScanRequest* out, int timeout_ms) {
  long n = platform::ReceiveMessage(fd_.Get(), buffer_.get(), kBufferSize, timeout_ms);
  Envelope e;
  if (n <= 0 ||
      DecodeEnvelope(std::span<const uint8_t>(buffer_.get(), static_cast<size_t>(n)), &e) != 0 ||
      e.kind != EnvelopeKind::kNotice)
    return -1;
  // A notice is no request: its own checks, never the request decoder's.
  std::memcpy(out, e.payload.data(), sizeof(*out));
  // Bounds the size, event type and both lengths against kMaxPathUnits and kMaxDataBytes before
  // the notice is used.
  if (out->size != kScanRequestSize || out->event_type != EventNotice ||
      out->path_length > kMaxPathUnits || out->data_length > kMaxDataBytes)
    return -1;
  return 0;
}

int64_t PortClient::ReceiveValue(EnvelopeKind kind, int index, int timeout_ms) {
  long n = platform::ReceiveMessage(fd_.Get(), buffer_.get(), kBufferSize, timeout_ms);
  if (n <= 0) return -1;
  Envelope e;
  if (DecodeEnvelope(std::span<const uint8_t>(buffer_.get(), static_cast<size_t>(n)), &e) != 0 ||
      e.kind != kind)
    return -1;
  // Index 1 reads value2, the second word of a two-value kind.
  return index == 0 ? e.value : e.value2;
}

}  // namespace tolvan

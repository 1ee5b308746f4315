/*
 * Turns what a scanner thread takes from the shared request connection into a checked ScanRequest,
 * keeps the message id needed to answer it, and sends the verdict back with a fresh read. A call
 * to GetNewRequest must be answered by ReplyRequest before the next one; the destructor answers
 * allow for anything still held.
 */
#include "service/scanner/scanner_driver_request_receiver.h"

#include <cstring>
#include <span>

#include "service/scanner/access_check_request.h"

namespace tolvan {

std::string CheckScanRequestPayload(const uint8_t* payload, size_t length) {
  // A wrong length returns before any byte of the request is copied.
  if (length != kScanRequestMessageSize) {
    return "scan request message of " + std::to_string(length) + " bytes, expected " +
           std::to_string(kScanRequestMessageSize);
  }
  ScanRequest request;
  std::memcpy(&request, payload + kPortMessageHeaderSize, sizeof(request));
  return ValidateScanRequest(request);
}

CScannerDriverRequestReceiver::CScannerDriverRequestReceiver(platform::FilterPortClient* port)
    : port_(port), buffer_(new uint8_t[platform::kFilterReceiveBufferSize]) {}

CScannerDriverRequestReceiver::~CScannerDriverRequestReceiver() {
  if (held_) ReplyRequest(VerdictAllow, 0);
}

int CScannerDriverRequestReceiver::GetNewRequest(ScanRequest* out, std::string* invalid) {
  invalid->clear();
  if (held_) return -1;
  std::span<const uint8_t> payload;
  if (port_->WaitRequest(buffer_.get(), &payload) != 0) return -1;

  if (payload.size() < kPortMessageHeaderSize) {
    // Without a header there is no id to answer: give the read back and say so.
    *invalid = "request of " + std::to_string(payload.size()) + " bytes without a header";
    PostReadAgain();
    return 0;
  }
  PortMessageHeader header;
  std::memcpy(&header, payload.data(), sizeof(header));
  reply_length_ = header.reply_length;
  message_id_ = header.message_id;
  // Held before validation, so an invalid request is still answered (allowed) by ReplyRequest, the
  // destructor or a guard.
  held_ = true;
  *invalid = CheckScanRequestPayload(payload.data(), payload.size());
  if (!invalid->empty()) {
    std::memset(out, 0, sizeof(*out));
    // No id is taken from a request that failed its check.
    held_id_ = 0;
    return 0;
  }
  std::memcpy(out, payload.data() + kPortMessageHeaderSize, sizeof(*out));
  out->path[out->path_length] = u'\0';
  held_id_ = out->id;
  return 0;
}

int CScannerDriverRequestReceiver::ReplyRequest(uint32_t verdict, uint32_t flags) {
  if (!held_) return -1;
  // Cleared first, so a failed send is not answered a second time by the destructor or a guard.
  held_ = false;
  // The filter expects no answer; only the read goes back.
  if (reply_length_ == 0) {
    PostReadAgain();
    return 0;
  }
  ScanReplyMessage reply{};
  reply.header.status = 0;
  reply.header.message_id = message_id_;
  reply.reply = {kScanReplySize, verdict, flags, 0};
  // A filter that asked for fewer bytes than a full reply message gets only that many.
  const uint32_t bytes =
      reply_length_ < kScanReplyMessageSize ? reply_length_ : kScanReplyMessageSize;
  // The reply and the next read travel in one message.
  if (port_->Reply(reply, bytes, /*post_read=*/true) == 0) return 0;
  PostReadAgain();  // the reply is lost; the read may still go
  return -1;
}

void CScannerDriverRequestReceiver::PostReadAgain() {
  // The flag is never cleared here.
  if (port_->PostRead() != 0) read_lost_ = true;
}

}  // namespace tolvan

// One scanner thread's end of the filter's request queue: takes one request at a time,
// answers it, and gives the read back to the filter (a posted read is the filter's
// permission to send one more request). Several receivers share one connection; each
// arrived request goes to exactly one of them.
//
// A request is checked whole before anyone judges it; a malformed one is held like any
// other so that it is still answered (allowed) and reported.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "driver/core/port_messages.h"
#include "platform/filter_port_client.h"

namespace tolvan {

// Why the payload of a request envelope cannot be judged (its length, then the request's
// own fields as ValidateScanRequest checks them), or empty when it can.
std::string CheckScanRequestPayload(const uint8_t* payload, size_t length);

class CScannerDriverRequestReceiver {
 public:
  // `port` is shared with the other receivers and must outlive this one.
  explicit CScannerDriverRequestReceiver(platform::FilterPortClient* port);
  // Answers a still-held request with allow.
  ~CScannerDriverRequestReceiver();
  CScannerDriverRequestReceiver(const CScannerDriverRequestReceiver&) = delete;
  CScannerDriverRequestReceiver& operator=(const CScannerDriverRequestReceiver&) = delete;

  // Waits for the next request and holds it. Returns 0 with `out` filled (the path
  // terminated at its length) and `invalid` empty; or 0 with `invalid` saying what is wrong
  // (held when it can be answered, else its read is already given back); -1 when a request
  // is already held or the wait failed (the connection is shut down or lost).
  int GetNewRequest(ScanRequest* out, std::string* invalid);

  // Answers the held request and posts the read again. Returns 0, or -1 when nothing is
  // held or the reply could not be sent. A read that cannot be posted again is lost: see
  // read_lost().
  int ReplyRequest(uint32_t verdict, uint32_t flags);

  bool held() const { return held_; }
  // A read could not be given back to the filter: the queue has one read less.
  bool read_lost() const { return read_lost_; }
  uint32_t held_id() const { return held_id_; }

 private:
  void PostReadAgain();

  platform::FilterPortClient* port_;
  std::unique_ptr<uint8_t[]> buffer_;
  bool held_ = false;
  bool read_lost_ = false;
  uint32_t held_id_ = 0;
  uint32_t reply_length_ = 0;
  uint64_t message_id_ = 0;
};

// Answers the receiver's held request with allow when the scope is left without a reply,
// whatever the way out (return, exception).
class HeldRequestGuard {
 public:
  explicit HeldRequestGuard(CScannerDriverRequestReceiver& receiver) : receiver_(receiver) {}
  ~HeldRequestGuard() {
    if (receiver_.held()) receiver_.ReplyRequest(VerdictAllow, 0);
  }
  HeldRequestGuard(const HeldRequestGuard&) = delete;
  HeldRequestGuard& operator=(const HeldRequestGuard&) = delete;

 private:
  CScannerDriverRequestReceiver& receiver_;
};

}  // namespace tolvan

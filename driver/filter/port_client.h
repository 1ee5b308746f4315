// A small client of TolvanFilter's port, for tools (TolvanFilter --unload) and tests: connects with a role, posts
// reads, receives requests, replies, sends commands and unload requests, asks for
// registry verdicts. Every wait is bounded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "driver/core/port_messages.h"
#include "driver/filter/port_envelope.h"
#include "platform/local_socket.h"

namespace tolvan {

class PortClient {
 public:
  PortClient();
  ~PortClient();

  // Connects to the port in `runtime_dir` (trailing '/') with `role`, waiting up to
  // `timeout_ms` for the daemon to listen. Returns the Hello status (0 accepted), or -1
  // when no connection could be made.
  int64_t Connect(const std::string& runtime_dir, PortRole role, int timeout_ms = 5000);
  void Close();
  bool connected() const { return fd_.Valid(); }

  // Service role.
  int PostRead(uint32_t buffer_size = kScanRequestMessageSize);
  // Waits up to `timeout_ms` for a request. Returns 0, -1 on time-out or failure.
  int Receive(ScanRequestMessage* out, int timeout_ms);
  // With `post_read`, the next read is posted in the same message.
  int Reply(const ScanRequestMessage& request, uint32_t verdict, uint32_t flags = 0,
            bool post_read = false);

  // Control role: returns the command's result, or -1 when no answer came (or when the
  // filter returned none because `output_size` was not 4).
  int64_t Command(uint32_t code, const DriverRuleRecord* record = nullptr,
                  uint32_t output_size = kCommandResultSize);
  // Uploads `records` as the service does: clear (or, `staged`, as a restarting service
  // does: the table in force stays until the new one is complete), then each record from
  // the last to the first, then scanning on. Returns 0, or the first failing result.
  int64_t Upload(const std::vector<DriverRuleRecord>& records, bool staged = false);
  int64_t Unload(bool force);

  // Registry role: verdict (0 allow, 1 block), or -1.
  int64_t Judge(const ScanRequest& request, int timeout_ms = 5000);

  // Notice role: waits up to `timeout_ms` for the next notice. 0, or -1.
  int ReceiveNotice(ScanRequest* out, int timeout_ms);

 private:
  int64_t ReceiveValue(EnvelopeKind kind, int index, int timeout_ms);
  platform::UniqueFd fd_;
  std::unique_ptr<uint8_t[]> buffer_;
};

}  // namespace tolvan

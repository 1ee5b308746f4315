// A small client of TolvanFilter's port for tests and tools: connects with a role, posts
// reads, receives requests, replies, sends commands and unload requests, asks for
// registry verdicts. Every wait is bounded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "driver/core/port_messages.h"
#include "driver/filter/port_envelope.h"
#include "platform/local_socket.h"

namespace tolvan::testing {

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
  int Reply(const ScanRequestMessage& request, uint32_t verdict, uint32_t flags = 0);

  // Control role: returns the command's result, or -1 when no answer came.
  int64_t Command(uint32_t code, const DriverRuleRecord* record = nullptr,
                  uint32_t output_size = kCommandResultSize);
  int64_t Unload(bool force);

  // Registry role: verdict (0 allow, 1 block), or -1.
  int64_t Judge(const ScanRequest& request, int timeout_ms = 5000);

 private:
  int64_t ReceiveValue(EnvelopeKind kind, int index, int timeout_ms);
  platform::UniqueFd fd_;
  std::unique_ptr<uint8_t[]> buffer_;
};

// A rule record for a path pattern (upper-cased here) in `group`.
DriverRuleRecord PathRecord(uint32_t group, const std::string& pattern, uint32_t match_op,
                            uint32_t unmatch_op);
// A record that compares the access bits.
DriverRuleRecord AccessRecord(uint32_t group, uint32_t flag, uint32_t match_op,
                              uint32_t unmatch_op);

}  // namespace tolvan::testing

// Feeds arbitrary bytes to every port decoder and to command execution: nothing a peer
// sends may crash them or be read outside its span.
#include <cstddef>
#include <cstdint>
#include <span>

#include "driver/core/filter_core.h"
#include "driver/core/port_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tolvan;
  const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
  ScanRequest request;
  PortMessageHeader header;
  if (DecodeScanRequestMessage(bytes, header, request) == PortError::kOk) {
    (void)PathOf(request);
  }
  (void)DecodeScanRequest(bytes, request);
  ScanReply reply;
  PortReplyHeader reply_header;
  (void)DecodeScanReplyMessage(bytes, reply_header, reply);
  (void)DecodeScanReply(bytes, reply);
  DriverRuleRecord record;
  (void)DecodeRuleRecord(bytes, record);
  uint32_t result;
  (void)DecodeCommandResult(bytes, result);

  // The same bytes as a command, then a decided request against whatever it left.
  static FilterCore core;
  DriverCommand command;
  if (DecodeDriverCommand(bytes, command) == PortError::kOk && command.code == CmdAddRule) {
    core.ExecuteCommand(CommandBytes(MakeCommand(CmdClearRules)));
  }
  core.ExecuteCommand(bytes);
  core.ExecuteCommand(CommandBytes(MakeCommand(CmdEnableScan)));
  if (DecodeDriverCommand(bytes, command) == PortError::kOk && command.code == CmdAddRule) {
    ScanRequest probe{};
    probe.size = kScanRequestSize;
    probe.event_type = EventFile;
    probe.path_length = command.record.path_length;
    for (uint16_t k = 0; k < probe.path_length; ++k) probe.path[k] = command.record.path[k];
    class NoService : public ServiceExchange {
      Outcome Exchange(const ScanRequest&, ScanReply&) override { return Outcome::kNoService; }
    } none;
    core.Decide(probe, 0, none);
    (void)core.rules().Current()->MayCover(PathOf(probe), EventFile);
  }
  return 0;
}

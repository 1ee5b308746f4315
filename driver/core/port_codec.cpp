/*
 * Checks bytes that arrive on the filter port, copies them into the packed structs, and builds
 * commands for sending. Each decoder first requires the exact byte count of its kind, then copies
 * with memcpy and checks fields, returning the first PortError it finds. The message decoders copy
 * their 16-byte header and pass the rest as a subspan to the plain decoder, so both forms share
 * one set of checks. On failure the output may already hold copied bytes and must not be used.
 */
#include "driver/core/port_codec.h"

#include <cstring>

namespace tolvan {
namespace {

// Copies only when the span holds exactly one Message; on any other length, an empty span
// included, out stays untouched.
template <typename Message>
bool CopyExact(std::span<const std::byte> bytes, Message& out) {
  if (bytes.size() != sizeof(Message)) return false;
  std::memcpy(&out, bytes.data(), sizeof(Message));
  return true;
}

PortError CheckScanRequest(ScanRequest& request) {
  if (request.size != kScanRequestSize) return PortError::kBadSizeField;
  // This must come before the write below: path has kMaxPathUnits + 1 units, so path_length 1024
  // puts the zero in the spare unit, while 1025 would write past the array.
  if (request.path_length > kMaxPathUnits) return PortError::kBadPathLength;
  if (request.data_length > kMaxDataBytes) return PortError::kBadDataLength;
  // EventNotice (3) and every other value are refused as request types.
  if (request.event_type != EventFile && request.event_type != EventRegistry) {
    return PortError::kBadEventType;
  }
  // Overwrites whatever the sender left in that unit, so a decoded path is always zero-terminated.
  request.path[request.path_length] = u'\0';
  return PortError::kOk;
}

bool IsKnownCommand(uint32_t code) {
  switch (code) {
    case CmdEnableScan:
    case CmdDisableScan:
    case CmdClearRules:
    case CmdStageRules:
    case CmdServiceHandOver:
    case CmdAddRule:
    case CmdUnloadProtectOn:
    case CmdUnloadProtectOff:
    case CmdGetVersion:
      return true;
    default:
      return false;
  }
}

}  // namespace

const char* DescribePortError(PortError error) {
  switch (error) {
    case PortError::kOk:
      return "ok";
    case PortError::kWrongLength:
      return "message length wrong for its kind";
    case PortError::kBadSizeField:
      return "size field disagrees with the message";
    case PortError::kBadPathLength:
      return "path length past its field";
    case PortError::kBadDataLength:
      return "data length past its field";
    case PortError::kBadEventType:
      return "unknown event type";
    case PortError::kBadPidCount:
      return "process id count past its array";
    case PortError::kUnknownCommand:
      return "unknown command code";
  }
  // Reached only for a value outside the enumerators, such as one cast from an integer.
  return "unknown error";
}

PortError DecodeScanRequest(std::span<const std::byte> bytes, ScanRequest& request) {
  if (!CopyExact(bytes, request)) return PortError::kWrongLength;
  return CheckScanRequest(request);
}

PortError DecodeScanRequestMessage(std::span<const std::byte> bytes, PortMessageHeader& header,
                                   ScanRequest& request) {
  // Checking the total first keeps the header copy and the 4140-byte subspan inside the span; the
  // header is copied without checks, even when the request then fails.
  if (bytes.size() != kScanRequestMessageSize) return PortError::kWrongLength;
  std::memcpy(&header, bytes.data(), sizeof header);
  return DecodeScanRequest(bytes.subspan(kPortMessageHeaderSize), request);
}

PortError DecodeScanReply(std::span<const std::byte> bytes, ScanReply& reply) {
  if (!CopyExact(bytes, reply)) return PortError::kWrongLength;
  // 32, the whole message's length, fails here too; only the bare reply's 16 is accepted.
  if (reply.size != kScanReplySize) return PortError::kBadSizeField;
  return PortError::kOk;
}

PortError DecodeScanReplyMessage(std::span<const std::byte> bytes, PortReplyHeader& header,
                                 ScanReply& reply) {
  if (bytes.size() != kScanReplyMessageSize) return PortError::kWrongLength;
  std::memcpy(&header, bytes.data(), sizeof header);
  return DecodeScanReply(bytes.subspan(kPortReplyHeaderSize), reply);
}

PortError CheckRuleRecord(const DriverRuleRecord& record) {
  if (record.size != kDriverRuleRecordSize) return PortError::kBadSizeField;
  if (record.path_length > kMaxPathUnits) return PortError::kBadPathLength;
  if (record.pid_count > kMaxRecordPids) return PortError::kBadPidCount;
  return PortError::kOk;
}

PortError DecodeRuleRecord(std::span<const std::byte> bytes, DriverRuleRecord& record) {
  if (!CopyExact(bytes, record)) return PortError::kWrongLength;
  return CheckRuleRecord(record);
}

PortError DecodeDriverCommand(std::span<const std::byte> bytes, DriverCommand& command) {
  // Zeroing first leaves record all zeros for every command but CmdAddRule and leaves no stale
  // bytes when decoding stops early.
  std::memset(&command, 0, sizeof command);
  if (bytes.size() < kDriverCommandHeaderSize) return PortError::kWrongLength;
  std::memcpy(&command, bytes.data(), kDriverCommandHeaderSize);
  // The code is judged before the length, so an unknown code gets kUnknownCommand whatever the
  // byte count.
  if (!IsKnownCommand(command.code)) return PortError::kUnknownCommand;
  const size_t expected =
      command.code == CmdAddRule ? kAddRuleCommandSize : kDriverCommandHeaderSize;
  // Byte count and claimed size must both equal the kind's single length: CmdEnableScan in 12
  // bytes is kWrongLength, in 8 bytes with size 12 it is kBadSizeField.
  if (bytes.size() != expected) return PortError::kWrongLength;
  if (command.size != expected) return PortError::kBadSizeField;
  if (command.code != CmdAddRule) return PortError::kOk;
  // The remaining 2152 bytes are exactly one record, so only the record's own fields can still
  // fail.
  return DecodeRuleRecord(bytes.subspan(kDriverCommandHeaderSize), command.record);
}

PortError DecodeCommandResult(std::span<const std::byte> bytes, uint32_t& result) {
  if (!CopyExact(bytes, result)) return PortError::kWrongLength;
  return PortError::kOk;
}

DriverCommand MakeCommand(uint32_t code) {
  DriverCommand command;
  std::memset(&command, 0, sizeof command);
  command.size = kDriverCommandHeaderSize;
  command.code = code;
  return command;
}

DriverCommand MakeAddRuleCommand(const DriverRuleRecord& record) {
  DriverCommand command = MakeCommand(CmdAddRule);
  command.size = kAddRuleCommandSize;
  command.record = record;
  return command;
}

std::span<const std::byte> CommandBytes(const DriverCommand& command) {
  // Any size but 2160 yields 8 bytes, so a bad size field cannot stretch the span past the struct;
  // the span points into command.
  const uint32_t size = command.size == kAddRuleCommandSize ? kAddRuleCommandSize
                                                            : kDriverCommandHeaderSize;
  return MessageBytes(command).first(size);
}

}  // namespace tolvan

// Turning port bytes into the structs of driver/core/port_messages.h and back.
//
// Every decoder takes the exact bytes one message arrived in and either fills its struct
// completely or returns the reason it refused them; it never reads outside the span and
// never accepts a message that is short, long or inconsistent (a size field that differs
// from the structure, a path or data length past its field, a pid count past its array).
// The encoders give the exact bytes a message travels in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "driver/core/port_messages.h"

namespace tolvan {

enum class PortError {
  kOk = 0,
  kWrongLength,      // the message is not the length its kind has
  kBadSizeField,     // the Size field disagrees with the message
  kBadPathLength,    // PathLength past the field
  kBadDataLength,    // DataLength past the field
  kBadEventType,     // neither a file nor a registry event
  kBadPidCount,      // PidCount past the array
  kUnknownCommand,   // a command code the filter does not know
};

// A short English description for logs, e.g. "path length past its field".
const char* DescribePortError(PortError error);

// ScanRequest alone (4140 bytes) or as it travels, behind its message header (4156).
// On success the spare unit after the path holds a terminating zero.
PortError DecodeScanRequest(std::span<const std::byte> bytes, ScanRequest& request);
PortError DecodeScanRequestMessage(std::span<const std::byte> bytes, PortMessageHeader& header,
                                   ScanRequest& request);

// ScanReply alone (16 bytes) or behind its reply header (32); Size must be 16.
PortError DecodeScanReply(std::span<const std::byte> bytes, ScanReply& reply);
PortError DecodeScanReplyMessage(std::span<const std::byte> bytes, PortReplyHeader& header,
                                 ScanReply& reply);

// One rule record (2152 bytes): Size 2152, PathLength <= 1024, PidCount <= 16.
PortError CheckRuleRecord(const DriverRuleRecord& record);
PortError DecodeRuleRecord(std::span<const std::byte> bytes, DriverRuleRecord& record);

// A command: CmdAddRule is exactly 2160 bytes with Size 2160 and a valid record; every
// other known command exactly 8 bytes with Size 8. `command.record` is zeroed unless the
// command carries one.
PortError DecodeDriverCommand(std::span<const std::byte> bytes, DriverCommand& command);

// The 32-bit result of a command (exactly 4 bytes).
PortError DecodeCommandResult(std::span<const std::byte> bytes, uint32_t& result);

// Commands as the service sends them.
DriverCommand MakeCommand(uint32_t code);
DriverCommand MakeAddRuleCommand(const DriverRuleRecord& record);
// The bytes a command travels in: its first `size` bytes (8 or 2160).
std::span<const std::byte> CommandBytes(const DriverCommand& command);

// The bytes of a fixed-size struct as it lies in memory (which is its wire form).
template <typename Message>
std::span<const std::byte, sizeof(Message)> MessageBytes(const Message& message) {
  return std::span<const std::byte, sizeof(Message)>(
      reinterpret_cast<const std::byte*>(&message), sizeof(Message));
}

}  // namespace tolvan

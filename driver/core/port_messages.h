// Every message that crosses the filter port between TolvanFilter and TolvanService, byte
// for byte: scan requests (filter -> service) with their message header, scan replies
// (service -> filter) with their reply header, and commands (service -> filter) that carry
// rule records. This header is the one definition of these layouts, their codes and limits.
//
// All integers are little-endian and all texts are UTF-16 code units (char16_t) without a
// terminating zero unless stated. The structs are packed and their sizes and offsets are
// checked below, so a struct's bytes are the wire bytes on a little-endian host. Bytes that
// arrive from a peer are turned into these structs only through the decoders of
// driver/core/port_codec.h, which reject anything short, long or inconsistent.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tolvan {

static_assert(std::endian::native == std::endian::little,
              "port structs are copied as they lie in memory; the wire is little-endian");

// Name of the port: a socket of this name in the runtime folder.
inline constexpr std::string_view kPortName = "TolvanCommunicationPort_0100";

// The version the filter reports for CmdGetVersion; the service requires exactly this.
inline constexpr uint32_t kDriverVersion = 0x130;

// Status codes of commands and table operations.
inline constexpr uint32_t kStatusSuccess = 0;
inline constexpr uint32_t kStatusUnsuccessful = 0xC0000001;
inline constexpr uint32_t kStatusInvalidParameter = 0xC000000D;
inline constexpr uint32_t kStatusAccessDenied = 0xC0000022;
inline constexpr uint32_t kStatusInsufficientResources = 0xC000009A;

// Limits.
inline constexpr uint32_t kMaxPathUnits = 1024;  // code units in a request or record path
inline constexpr uint32_t kMaxDataBytes = 2048;  // registry value bytes in a request
inline constexpr uint32_t kMaxRecordPids = 16;   // process ids in one record
inline constexpr uint32_t kMaxRuleRecords = 1024;
inline constexpr uint32_t kMaxCachedVerdicts = 256;

// ScanRequest.EventType, and the bits of DriverRuleRecord.SupportEvent.
inline constexpr uint32_t EventFile = 1;
inline constexpr uint32_t EventRegistry = 2;
// A notice of TolvanFilter about a protected file (never a request): see kNotice.
inline constexpr uint32_t EventNotice = 3;
// What a notice reports (in its AccessFlags).
inline constexpr uint32_t NoticeDeleted = 1;
inline constexpr uint32_t NoticeTruncated = 2;
inline constexpr uint32_t NoticeAttributes = 3;

// ScanRequest.Flags.
inline constexpr uint32_t FlagRequest = 1;    // always set
inline constexpr uint32_t FlagNoTimeout = 2;  // resent after a pending reply; no time-out

// ScanRequest.AccessFlags and DriverRuleRecord.Flag.
inline constexpr uint32_t AccessWrite = 1;
inline constexpr uint32_t AccessExecute = 2;
// Requests only: this very open created the file (the kernel reports the open after it
// created the file), so the file did not exist before the access. Always set together
// with AccessWrite.
inline constexpr uint32_t AccessCreated = 4;

// ScanReply.Verdict.
inline constexpr uint32_t VerdictAllow = 0;
inline constexpr uint32_t VerdictBlock = 1;
inline constexpr uint32_t VerdictNextGroup = 2;
inline constexpr uint32_t VerdictPending = 0x20;

// ScanReply.Flags.
inline constexpr uint32_t ReplyCacheable = 1;  // remember (group, process) -> verdict

// DriverRuleRecord.SkipCondition bits, tested against the state the previous record left.
inline constexpr uint32_t SkipIfPreviousMatched = 1;
inline constexpr uint32_t SkipIfPreviousUnmatched = 2;
inline constexpr uint32_t SkipIfPreviousSkipped = 4;

// DriverRuleRecord.CompareType.
inline constexpr uint32_t CompareAlways = 0;
inline constexpr uint32_t CompareProcessId = 1;
inline constexpr uint32_t ComparePath = 0x13;
inline constexpr uint32_t CompareAccess = 0x14;

// DriverRuleRecord.MatchOperation / UnmatchOperation. Operations up to OpAskOrBlock end the
// walk; OpSkipGroup skips the rest of the record's group; anything else goes on.
inline constexpr uint32_t OpAllow = 0;
inline constexpr uint32_t OpBlock = 1;
inline constexpr uint32_t OpAsk = 2;
inline constexpr uint32_t OpAskOrBlock = 3;
inline constexpr uint32_t OpSkipGroup = 16;
inline constexpr uint32_t OpNext = 17;

// DriverCommand.Code.
inline constexpr uint32_t CmdEnableScan = 1000;
inline constexpr uint32_t CmdDisableScan = 1001;
inline constexpr uint32_t CmdClearRules = 1100;
// Commands of this platform's filter (not in the Windows driver), so that a scanner restart
// leaves no moment unprotected (docs/filter.md):
// CmdStageRules starts a new upload beside the table in force: the table, the verdict cache
// and scanning stay as they are, CmdAddRule stages, and the next CmdEnableScan makes the
// staged table current and empties the cache in one step.
inline constexpr uint32_t CmdStageRules = 1101;
// CmdServiceHandOver: the connected service is about to reconnect. When its connection
// closes, what waits for it waits for the next service connection (at most
// kServiceHandOverMs) and is then sent there, and that connection leaves scanning on.
inline constexpr uint32_t CmdServiceHandOver = 1300;
inline constexpr int64_t kServiceHandOverMs = 10000;
inline constexpr uint32_t CmdAddRule = 1200;
inline constexpr uint32_t CmdUnloadProtectOn = 4000;
inline constexpr uint32_t CmdUnloadProtectOff = 4001;
inline constexpr uint32_t CmdGetVersion = 10000;

// The header in front of every request on the port: how many bytes of reply the sender
// takes (header included) and the id the reply must carry back. 16 bytes.
struct [[gnu::packed, gnu::aligned(4)]] PortMessageHeader {
  uint32_t reply_length;
  uint32_t reserved;
  uint64_t message_id;
};

// The header in front of every reply: status (0) and the message id of the request.
struct [[gnu::packed, gnu::aligned(4)]] PortReplyHeader {
  uint32_t status;
  uint32_t reserved;
  uint64_t message_id;
};

// Filter -> service: one access to decide. 4140 bytes.
struct [[gnu::packed, gnu::aligned(4)]] ScanRequest {
  uint32_t size;          // kScanRequestSize
  uint32_t flags;         // FlagRequest | FlagNoTimeout
  uint32_t id;            // sequence number, 1 for the first request after start
  uint32_t event_type;    // EventFile or EventRegistry
  uint32_t group_id;      // group of the record that asked
  uint32_t process_id;    // requesting process
  uint32_t thread_id;     // requesting thread
  uint32_t access_flags;  // AccessWrite | AccessExecute (registry: always AccessWrite)
  uint16_t path_length;   // code units in path, at most kMaxPathUnits
  // File path, or key name + '\' + value name. The last unit is spare room where the
  // receiver puts a terminating zero at path[path_length].
  char16_t path[kMaxPathUnits + 1];
  uint8_t data[kMaxDataBytes];  // registry value data; for files data[0] = 0
  uint32_t data_length;         // valid bytes in data, at most kMaxDataBytes
  uint32_t data_type;           // registry value type (0 for files)
};

// A request as it travels: header, then request. 4156 bytes.
struct [[gnu::packed, gnu::aligned(4)]] ScanRequestMessage {
  PortMessageHeader header;
  ScanRequest request;
};

// Service -> filter: the verdict on one request. 16 bytes.
struct [[gnu::packed, gnu::aligned(4)]] ScanReply {
  uint32_t size;      // kScanReplySize; any other value is a failed reply
  uint32_t verdict;   // VerdictAllow, VerdictBlock, VerdictNextGroup, VerdictPending
  uint32_t flags;     // ReplyCacheable
  uint32_t reserved;  // ignored
};

// A reply as it travels: reply header, then reply. 32 bytes.
struct [[gnu::packed, gnu::aligned(4)]] ScanReplyMessage {
  PortReplyHeader header;
  ScanReply reply;
};

// One record of the filter's rule table, as the service uploads it. 2152 bytes.
struct [[gnu::packed, gnu::aligned(4)]] DriverRuleRecord {
  uint32_t size;               // kDriverRuleRecordSize
  uint32_t group_id;           // group number (rule i of the setting is group 1000 + i)
  uint32_t support_event;      // EventFile | EventRegistry; 0 = every event type
  uint32_t skip_condition;     // SkipIfPrevious* bits
  uint32_t compare_type;       // Compare*
  uint32_t match_operation;    // Op*
  uint32_t unmatch_operation;  // Op*
  uint16_t path_length;        // code units in path, at most kMaxPathUnits
  char16_t path[kMaxPathUnits];  // upper-case pattern for ComparePath
  uint16_t padding;
  uint32_t pid_count;            // entries used in pid, at most kMaxRecordPids
  uint32_t pid[kMaxRecordPids];  // process ids for CompareProcessId
  uint32_t flag;                 // access bits for CompareAccess
};

// Service -> filter: one command. `record` travels only with CmdAddRule; every other
// command is the first kDriverCommandHeaderSize bytes. The filter answers with a 32-bit
// result (kStatus*, or the version for CmdGetVersion).
struct [[gnu::packed, gnu::aligned(4)]] DriverCommand {
  uint32_t size;  // kDriverCommandHeaderSize, or kAddRuleCommandSize for CmdAddRule
  uint32_t code;  // Cmd*
  DriverRuleRecord record;
};

inline constexpr uint32_t kPortMessageHeaderSize = 16;
inline constexpr uint32_t kPortReplyHeaderSize = 16;
inline constexpr uint32_t kScanRequestSize = 4140;
inline constexpr uint32_t kScanRequestMessageSize = kPortMessageHeaderSize + kScanRequestSize;
inline constexpr uint32_t kScanReplySize = 16;
inline constexpr uint32_t kScanReplyMessageSize = kPortReplyHeaderSize + kScanReplySize;
inline constexpr uint32_t kDriverRuleRecordSize = 2152;
inline constexpr uint32_t kDriverCommandHeaderSize = 8;
inline constexpr uint32_t kAddRuleCommandSize = kDriverCommandHeaderSize + kDriverRuleRecordSize;
inline constexpr uint32_t kCommandResultSize = 4;

static_assert(sizeof(PortMessageHeader) == kPortMessageHeaderSize);
static_assert(offsetof(PortMessageHeader, reply_length) == 0);
static_assert(offsetof(PortMessageHeader, reserved) == 4);
static_assert(offsetof(PortMessageHeader, message_id) == 8);

static_assert(sizeof(PortReplyHeader) == kPortReplyHeaderSize);
static_assert(offsetof(PortReplyHeader, status) == 0);
static_assert(offsetof(PortReplyHeader, reserved) == 4);
static_assert(offsetof(PortReplyHeader, message_id) == 8);

static_assert(sizeof(ScanRequest) == kScanRequestSize && kScanRequestSize == 0x102C);
static_assert(offsetof(ScanRequest, size) == 0x000);
static_assert(offsetof(ScanRequest, flags) == 0x004);
static_assert(offsetof(ScanRequest, id) == 0x008);
static_assert(offsetof(ScanRequest, event_type) == 0x00C);
static_assert(offsetof(ScanRequest, group_id) == 0x010);
static_assert(offsetof(ScanRequest, process_id) == 0x014);
static_assert(offsetof(ScanRequest, thread_id) == 0x018);
static_assert(offsetof(ScanRequest, access_flags) == 0x01C);
static_assert(offsetof(ScanRequest, path_length) == 0x020);
static_assert(offsetof(ScanRequest, path) == 0x022);
static_assert(offsetof(ScanRequest, path) + 2 * kMaxPathUnits == 0x822);  // spare zero
static_assert(offsetof(ScanRequest, data) == 0x824);
static_assert(offsetof(ScanRequest, data_length) == 0x1024);
static_assert(offsetof(ScanRequest, data_type) == 0x1028);

static_assert(sizeof(ScanRequestMessage) == kScanRequestMessageSize);
static_assert(offsetof(ScanRequestMessage, request) == kPortMessageHeaderSize);

static_assert(sizeof(ScanReply) == kScanReplySize);
static_assert(offsetof(ScanReply, size) == 0);
static_assert(offsetof(ScanReply, verdict) == 4);
static_assert(offsetof(ScanReply, flags) == 8);
static_assert(offsetof(ScanReply, reserved) == 12);

static_assert(sizeof(ScanReplyMessage) == kScanReplyMessageSize);
static_assert(offsetof(ScanReplyMessage, reply) == kPortReplyHeaderSize);

static_assert(sizeof(DriverRuleRecord) == kDriverRuleRecordSize && kDriverRuleRecordSize == 0x868);
static_assert(offsetof(DriverRuleRecord, size) == 0x000);
static_assert(offsetof(DriverRuleRecord, group_id) == 0x004);
static_assert(offsetof(DriverRuleRecord, support_event) == 0x008);
static_assert(offsetof(DriverRuleRecord, skip_condition) == 0x00C);
static_assert(offsetof(DriverRuleRecord, compare_type) == 0x010);
static_assert(offsetof(DriverRuleRecord, match_operation) == 0x014);
static_assert(offsetof(DriverRuleRecord, unmatch_operation) == 0x018);
static_assert(offsetof(DriverRuleRecord, path_length) == 0x01C);
static_assert(offsetof(DriverRuleRecord, path) == 0x01E);
static_assert(offsetof(DriverRuleRecord, padding) == 0x81E);
static_assert(offsetof(DriverRuleRecord, pid_count) == 0x820);
static_assert(offsetof(DriverRuleRecord, pid) == 0x824);
static_assert(offsetof(DriverRuleRecord, flag) == 0x864);

static_assert(sizeof(DriverCommand) == kAddRuleCommandSize && kAddRuleCommandSize == 2160);
static_assert(offsetof(DriverCommand, size) == 0);
static_assert(offsetof(DriverCommand, code) == 4);
static_assert(offsetof(DriverCommand, record) == kDriverCommandHeaderSize);

// The envelope that carries these structures over the port socket (docs/filter.md): an
// 8-byte header {Kind, Length}, then Length payload bytes, one envelope per socket
// message. The first envelope of a connection is Hello and names the connection's role.
// The filter's decoder and the service's port client both frame with these.
inline constexpr uint32_t kEnvelopeVersion = 1;
inline constexpr size_t kEnvelopeHeaderSize = 8;

// Envelope kinds. "-> filter" kinds are sent by clients, "filter ->" kinds by TolvanFilter.
enum class EnvelopeKind : uint32_t {
  kHello = 1,          // -> filter: {role, version}; first message of every connection
  kHelloResult = 2,    // filter ->: {status}
  kPostRead = 3,       // -> filter (service role): one posted read = one credit {buffer size}
  kMessage = 4,        // filter ->: ScanRequestMessage (header + request)
  kReply = 5,          // -> filter: ScanReplyMessage, its first min(reply_length, 32) bytes
  kCommand = 6,        // -> filter (control role): {output size} + DriverCommand (8 or 2160)
  kCommandResult = 7,  // filter ->: {returned bytes (0 or 4), result}
  kUnload = 8,         // -> filter (control role): {flags: bit 0 force}
  kUnloadResult = 9,   // filter ->: {status}
  kJudge = 10,         // -> filter (registry role): ScanRequest with EventType registry
  kVerdict = 11,       // filter ->: {verdict}
  kReplyAndRead = 12,  // -> filter (service role): {buffer size} + a Reply's bytes; a reply
                       // and the next posted read in one message
  kNotice = 13,        // filter -> (notice role): ScanRequest with EventType EventNotice:
                       // AccessFlags what happened (Notice*), ProcessId who did it, Path the
                       // protected name, Data the program's path (UTF-16, may be empty)
};

// Connection roles named by Hello.
enum class PortRole : uint32_t {
  kService = 1,   // the one client: receives requests, answers them (FilterGetMessage/Reply)
  kControl = 2,   // commands (FilterSendMessage) and unload requests (FilterUnload)
  kRegistry = 3,  // the registry layer: asks for the verdict on a value write
  kNotice = 4,    // receives notices of changes to protected files that were not refused
};

// Unload flags.
inline constexpr uint32_t kUnloadForce = 1;
// Status of an unload the filter refuses (a service is connected or unload protection on).
inline constexpr uint32_t kStatusFltDoNotDetach = 0xC01C0010;

// The path of a request or record as text. The length is clamped to the field, so a view
// never reaches past it even for an unchecked struct.
inline std::u16string_view PathOf(const ScanRequest& request) {
  const uint16_t length = request.path_length;
  return {request.path, length <= kMaxPathUnits ? length : kMaxPathUnits};
}
inline std::u16string_view PathOf(const DriverRuleRecord& record) {
  const uint16_t length = record.path_length;
  return {record.path, length <= kMaxPathUnits ? length : kMaxPathUnits};
}

}  // namespace tolvan

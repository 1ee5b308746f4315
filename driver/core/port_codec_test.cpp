/*
 * Tests the port decoders and command builders: each test decodes one valid message and checks its
 * fields survive, then feeds variants that each break one rule and expects the matching PortError.
 * Byte vectors come from Bytes, which copies the whole in-memory struct, so any DriverCommand
 * yields 2160 bytes until a case trims it.
 */
#include "driver/core/port_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "driver/core/record_fixtures.h"

namespace tolvan {
namespace {

// Always copies sizeof(T) bytes, for DriverCommand 2160 even when the command travels in 8.
template <typename T>
std::vector<std::byte> Bytes(const T& message) {
  const auto view = MessageBytes(message);
  return {view.begin(), view.end()};
}

TEST(PortCodecTest, ScanRequestRoundTripAndRejections) {
  ScanRequestMessage message;
  // The 0x5A fill leaves junk in the header's reply_length and reserved, which decoding must pass
  // through without judging.
  std::memset(&message, 0x5A, sizeof message);
  message.header.message_id = 77;
  message.request = fixtures::Request(u"/home/u/a.txt");
  message.request.path[message.request.path_length] = u'x';  // junk where the zero goes
  PortMessageHeader header;
  ScanRequest request;
  ASSERT_EQ(DecodeScanRequestMessage(Bytes(message), header, request), PortError::kOk);
  EXPECT_EQ(header.message_id, 77u);
  EXPECT_EQ(PathOf(request), u"/home/u/a.txt");
  EXPECT_EQ(request.path[request.path_length], u'\0');

  struct Case {
    const char* what;
    std::function<void(ScanRequest&)> spoil;
    PortError error;
  };
  // Each case starts from a fresh valid request and breaks one field, so the expected error can
  // only come from that field's check.
  const Case cases[] = {
      {"size", [](ScanRequest& r) { r.size = 4139; }, PortError::kBadSizeField},
      {"path", [](ScanRequest& r) { r.path_length = kMaxPathUnits + 1; }, PortError::kBadPathLength},
      {"data", [](ScanRequest& r) { r.data_length = kMaxDataBytes + 1; }, PortError::kBadDataLength},
      {"event", [](ScanRequest& r) { r.event_type = 3; }, PortError::kBadEventType},
  };
  for (const Case& c : cases) {
    ScanRequest spoilt = fixtures::Request(u"/x");
    c.spoil(spoilt);
    EXPECT_EQ(DecodeScanRequest(Bytes(spoilt), request), c.error) << c.what;
  }
  // A full-length path is fine, and its zero lands in the spare unit.
  ScanRequest full = fixtures::Request(std::u16string(kMaxPathUnits, u'a'));
  ASSERT_EQ(DecodeScanRequest(Bytes(full), request), PortError::kOk);
  // Index kMaxPathUnits is the spare 1025th unit, the only place a full path's zero fits.
  EXPECT_EQ(request.path[kMaxPathUnits], u'\0');

  std::vector<std::byte> bytes = Bytes(message);
  // One byte over and one byte under the 4156-byte message are both refused on length alone.
  bytes.push_back(std::byte{0});
  EXPECT_EQ(DecodeScanRequestMessage(bytes, header, request), PortError::kWrongLength);
  bytes.resize(kScanRequestMessageSize - 1);
  EXPECT_EQ(DecodeScanRequestMessage(bytes, header, request), PortError::kWrongLength);
  EXPECT_EQ(DecodeScanRequest({}, request), PortError::kWrongLength);
}

TEST(PortCodecTest, ScanReplyNeedsSixteenAndExactLength) {
  ScanReplyMessage message{};
  message.header.message_id = 9;
  message.reply = {kScanReplySize, VerdictBlock, ReplyCacheable, 0};
  PortReplyHeader header;
  ScanReply reply;
  ASSERT_EQ(DecodeScanReplyMessage(Bytes(message), header, reply), PortError::kOk);
  EXPECT_EQ(header.message_id, 9u);
  EXPECT_EQ(reply.verdict, VerdictBlock);

  // The byte count is still right, so only the size field check can fail.
  message.reply.size = 32;
  EXPECT_EQ(DecodeScanReplyMessage(Bytes(message), header, reply), PortError::kBadSizeField);
  std::vector<std::byte> short_reply = Bytes(message);
  short_reply.resize(20);
  EXPECT_EQ(DecodeScanReplyMessage(short_reply, header, reply), PortError::kWrongLength);
  // 17 bytes, one more than a bare reply.
  EXPECT_EQ(DecodeScanReply(std::vector<std::byte>(17), reply), PortError::kWrongLength);
}

TEST(PortCodecTest, CommandsAreCheckedBeforeUse) {
  DriverCommand command;
  const DriverCommand add = MakeAddRuleCommand(fixtures::PathRecord(1000, u"*.TXT", OpAsk));
  EXPECT_EQ(CommandBytes(add).size(), 2160u);
  ASSERT_EQ(DecodeDriverCommand(CommandBytes(add), command), PortError::kOk);
  EXPECT_EQ(PathOf(command.record), u"*.TXT");
  const DriverCommand enable = MakeCommand(CmdEnableScan);
  EXPECT_EQ(CommandBytes(enable).size(), 8u);
  EXPECT_EQ(DecodeDriverCommand(CommandBytes(enable), command), PortError::kOk);

  struct Case {
    const char* what;
    std::function<std::vector<std::byte>()> bytes;
    PortError error;
  };
  // Makes a case that copies the valid add command, changes one field and returns all 2160 bytes,
  // so only that field can fail.
  const auto add_with = [&](std::function<void(DriverCommand&)> spoil) {
    return [=] {
      DriverCommand c = add;
      spoil(c);
      return Bytes(c);
    };
  };
  // The unknown-code case sends 2160 bytes yet expects kUnknownCommand, since the code is checked
  // before any length.
  const Case cases[] = {
      {"empty", [] { return std::vector<std::byte>{}; }, PortError::kWrongLength},
      {"header cut", [] { return std::vector<std::byte>(7); }, PortError::kWrongLength},
      {"unknown code", [] { return Bytes(MakeCommand(77)); }, PortError::kUnknownCommand},
      {"add rule short",
       [&] {
         auto b = Bytes(add);
         // One byte short of an add command.
         b.resize(2159);
         return b;
       },
       PortError::kWrongLength},
      {"add rule long",
       [&] {
         auto b = Bytes(add);
         b.push_back(std::byte{0});
         return b;
       },
       PortError::kWrongLength},
      {"add rule size field", add_with([](DriverCommand& c) { c.size = 2152; }),
       PortError::kBadSizeField},
      {"record size", add_with([](DriverCommand& c) { c.record.size = 2160; }),
       PortError::kBadSizeField},
      {"record path", add_with([](DriverCommand& c) { c.record.path_length = 1025; }),
       PortError::kBadPathLength},
      {"record pids", add_with([](DriverCommand& c) { c.record.pid_count = 17; }),
       PortError::kBadPidCount},
      {"enable with tail",
       [&] {
         auto b = Bytes(enable);
         // Cuts the 2160-byte copy to 12, a length no command other than CmdAddRule may have.
         b.resize(12);
         return b;
       },
       PortError::kWrongLength},
      {"enable size field",
       [] {
         DriverCommand c = MakeCommand(CmdEnableScan);
         // With the bytes cut to 8 the length passes, so the claimed 12 must fail as a size field.
         c.size = 12;
         auto b = Bytes(c);
         b.resize(8);
         return b;
       },
       PortError::kBadSizeField},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeDriverCommand(c.bytes(), command), c.error) << c.what;
  }

  uint32_t result = 0;
  const uint32_t version = kDriverVersion;
  EXPECT_EQ(DecodeCommandResult(Bytes(version), result), PortError::kOk);
  // 0x130 is kDriverVersion read back from its 4 bytes; the 8-byte input below is twice the result
  // size.
  EXPECT_EQ(result, 0x130u);
  EXPECT_EQ(DecodeCommandResult(std::vector<std::byte>(8), result), PortError::kWrongLength);
  EXPECT_STREQ(DescribePortError(PortError::kBadPathLength), "path length past its field");
}

}  // namespace
}  // namespace tolvan
